import { useEffect } from "react";
import {
  attachShortcutListener,
  defaultShortcuts,
  detectPlatform,
  type KeyActions,
  type RepeatGate,
  type ShortcutMap,
} from "./model";

/**
 * Binds the given actions to their keys while `enabled`; the map replaces the
 * platform's defaults. A change of actions or map rebinds, so pass stable
 * (memoised) values.
 */
export function useShortcutKeys(
  actions: KeyActions,
  enabled: boolean,
  map?: ShortcutMap,
  acceptRepeat?: RepeatGate,
): void {
  useEffect(() => {
    if (!enabled) return undefined;
    return attachShortcutListener(actions, map ?? defaultShortcuts(detectPlatform()), acceptRepeat);
  }, [actions, enabled, map, acceptRepeat]);
}
