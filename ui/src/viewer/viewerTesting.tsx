// What the viewer's component tests share: a viewer over the in-memory store, keys, and reads
// of what it shows.
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { LocalSessionSnapshot } from "../bridge";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import { memoryRepository } from "../test/memoryStore";
import { CustomerViewer, type CustomerViewerProps } from "./CustomerViewer";

export function press(key: string, init: KeyboardEventInit = {}) {
  fireEvent.keyDown(window, { key, ...init });
}

/** A viewer of five kept photos unless told otherwise; every session it reports is kept. */
export function renderViewer(
  session: LocalSessionSnapshot = makeSnapshot({ photos: makePhotos(5) }),
  props: Partial<CustomerViewerProps> = {},
) {
  const store = memoryRepository(session);
  const sessions: LocalSessionSnapshot[] = [];
  const view = render(
    <CustomerViewer
      initialSession={session}
      cache={makeCache(session)}
      repository={store}
      onSessionChange={(changed) => sessions.push(changed)}
      retryPause={async () => undefined}
      {...props}
    />,
  );
  return { store, sessions, view };
}

/** The key of the photo on screen. */
export function shownKey(): string {
  return screen.getByTestId(/^photo-/).dataset.testid!.slice("photo-".length);
}

/** "{position} / {count}" of the header. */
export function position(): string {
  return screen.getByTestId("viewer-position").textContent!;
}

/** One frame of the page passes. */
export function nextFrame(): Promise<void> {
  return act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}

/** The current photo's preview arrives and a frame passes: it is on screen, and keys act on it. */
export async function photoDrawn() {
  fireEvent.load(screen.getByTestId("screen-preview"));
  await nextFrame();
}

/** Two frames after the photo was drawn: its neighbours and tiles are asked for. */
export async function photoPainted() {
  await nextFrame();
  await nextFrame();
}

/** A key pressed over the photo on screen; then whatever it leads to is drawn. */
export async function pressDrawn(key: string, init: KeyboardEventInit = {}) {
  press(key, init);
  if (screen.queryByTestId("screen-preview")) await photoDrawn();
  else await nextFrame();
}
