import { useState } from "react";
import type { LocalSessionSnapshot, UiSelectionEvent } from "../bridge";
import { useBusyPhotos } from "./busyPhotos";
import { stampedEvent, type EventAppender } from "./eventAppender";
import { usePanelSequence } from "./panelSequence";
import { failed, NO_MESSAGE, succeeded, type StatusMessage } from "../common/statusLine";

/** What a panel changes about one photo. */
export type PhotoChange = Pick<UiSelectionEvent, "type" | "note">;

export interface PhotoEventTexts {
  /** Shown once the store took the event. */
  stored: string;
  /** Shown when the store refused it; the photo can be tried again. */
  failed: string;
}

export interface PhotoEvents {
  /** A status line for staff, empty while an event is on its way. */
  message: StatusMessage;
  /** True while an event of this photo is being stored; its button stays disabled. */
  isBusy(photoKey: string): boolean;
  append(photoKey: string, change: PhotoChange, texts: PhotoEventTexts): Promise<void>;
}

export interface PhotoEventsOptions {
  session: LocalSessionSnapshot;
  repository: EventAppender;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/**
 * The per-photo events of one workbench panel (a restore, a note): each is
 * numbered in turn, stored, handed on as the new snapshot and reported in one
 * status line; a refused event gives its number back.
 */
export function usePhotoEvents({
  session,
  repository,
  onSessionChange,
}: PhotoEventsOptions): PhotoEvents {
  const sequence = usePanelSequence(session);
  const busy = useBusyPhotos();
  const [message, setMessage] = useState(NO_MESSAGE);

  async function append(
    photoKey: string,
    { type, ...payload }: PhotoChange,
    texts: PhotoEventTexts,
  ) {
    busy.mark(photoKey, true);
    setMessage(NO_MESSAGE);
    const event = stampedEvent({ sequence: sequence.take(), type, photoKey, ...payload });
    try {
      const snapshot = await repository.appendEvent(event);
      sequence.stored(event.sequence, snapshot);
      onSessionChange(snapshot);
      setMessage(succeeded(texts.stored));
    } catch {
      sequence.failed(event.sequence);
      setMessage(failed(texts.failed));
    }
    busy.mark(photoKey, false);
  }

  return { message, isBusy: busy.has, append };
}
