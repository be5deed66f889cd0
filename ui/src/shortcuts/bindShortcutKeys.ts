import { useEffect } from "react";
import {
  attachShortcutListener,
  defaultShortcuts,
  detectPlatform,
  type ShortcutMap,
  type ViewerActions,
} from "./model";

/**
 * React hook: binds the viewer's actions to their keys while `enabled`.
 * A change of actions or map rebinds; pass stable (memoised) values to avoid
 * rebinding on every render.
 */
export function bindShortcutKeys(
  actions: ViewerActions,
  enabled: boolean,
  map?: ShortcutMap,
): void {
  useEffect(() => {
    if (!enabled) return undefined;
    return attachShortcutListener(actions, map ?? defaultShortcuts(detectPlatform()));
  }, [actions, enabled, map]);
}
