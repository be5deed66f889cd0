import { useLayoutEffect, useMemo, useRef } from "react";
import { useShortcutKeys, type KeyActions, type ShortcutMap } from "../shortcuts";
import type { ViewerActions } from "./ViewerChrome";

/**
 * Binds the viewer's actions to their keys with one stable listener that
 * calls the latest draw's handlers. The overview key has its own switch: it
 * opens even when nothing is kept, as the way back to a hidden photo.
 */
export function useViewerKeys(
  handlers: ViewerActions,
  photoKeysOn: boolean,
  overviewKeyOn: boolean,
  shortcuts: ShortcutMap | undefined,
  acceptRepeat: (event: KeyboardEvent) => boolean,
): void {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const actions = useMemo<KeyActions>(
    () => ({
      previous: () => latest.current.previous(),
      next: () => latest.current.next(),
      hide: () => latest.current.hide(),
      zoom: () => latest.current.zoom(),
      undo: () => latest.current.undo(),
      compare: () => latest.current.compare(),
    }),
    [],
  );
  const overviewKey = useMemo<KeyActions>(
    () => ({ overview: () => latest.current.overview() }),
    [],
  );
  useShortcutKeys(actions, photoKeysOn, shortcuts, acceptRepeat);
  useShortcutKeys(overviewKey, overviewKeyOn, shortcuts);
}
