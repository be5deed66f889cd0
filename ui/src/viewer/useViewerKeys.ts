import { useLayoutEffect, useMemo, useRef } from "react";
import { useShortcutKeys, type KeyActions, type ShortcutMap } from "../shortcuts";
import type { ViewerActions } from "./ViewerChrome";

/**
 * Binds the viewer's actions to their keys with one stable listener that
 * calls the latest draw's handlers. The overview key has its own switch: it
 * opens even when nothing is kept, as the way back to a hidden photo. Answers
 * the same handlers as one object that never changes, so the key hints need
 * no new draw on a step.
 */
export function useViewerKeys(
  handlers: ViewerActions,
  photoKeysOn: boolean,
  overviewKeyOn: boolean,
  shortcuts: ShortcutMap | undefined,
  acceptRepeat: (event: KeyboardEvent) => boolean,
): ViewerActions {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const stable = useMemo<ViewerActions>(
    () => ({
      previous: () => latest.current.previous(),
      next: () => latest.current.next(),
      hide: () => latest.current.hide(),
      zoom: () => latest.current.zoom(),
      undo: () => latest.current.undo(),
      compare: () => latest.current.compare(),
      overview: () => latest.current.overview(),
    }),
    [],
  );
  const { previous, next, hide, zoom, undo, compare, overview } = stable;
  const photoKeys = useMemo<KeyActions>(
    () => ({ previous, next, hide, zoom, undo, compare }),
    [previous, next, hide, zoom, undo, compare],
  );
  const overviewKey = useMemo<KeyActions>(() => ({ overview }), [overview]);
  useShortcutKeys(photoKeys, photoKeysOn, shortcuts, acceptRepeat);
  useShortcutKeys(overviewKey, overviewKeyOn, shortcuts);
  return stable;
}
