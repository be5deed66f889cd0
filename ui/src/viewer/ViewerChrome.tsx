// The bars around the photo and the end card: what the customer reads from
// the sofa, and every key hint doubling as a button for a mouse or a finger.

import { memo, type MouseEvent, type ReactNode } from "react";
import {
  defaultShortcuts,
  detectPlatform,
  displayCombination,
  type ShortcutMap,
} from "../shortcuts";

export interface ViewerHeaderProps {
  orderId: string;
  position: number;
  keptCount: number;
  targetCount: number | undefined;
}

export function ViewerHeader({ orderId, position, keptCount, targetCount }: ViewerHeaderProps) {
  const over = targetCount === undefined ? 0 : Math.max(0, keptCount - targetCount);
  return (
    <header className="viewer-header">
      <span>KAVRI SELECT</span>
      <span>{orderId}</span>
      <span className="viewer-counts">
        {targetCount !== undefined && (
          <span className="viewer-package">
            已选 {keptCount} / 套餐 {targetCount}
          </span>
        )}
        {over > 0 && <span className="viewer-over">超出 {over} 张</span>}
        <span data-testid="viewer-position">
          {position} / {keptCount}
        </span>
      </span>
    </header>
  );
}

/** A key hint: the action's current key in people's words, then what it does. */
export function keyHint(combination: string | undefined, text: string): string {
  return `${displayCombination(combination ?? "", detectPlatform())} ${text}`.trim();
}

// The viewer's fixed words for hide and zoom; the comparison uses them too while the keys are
// the defaults, so the customer never sees two names for the same key.
const FIXED_HINTS = { hide: "DEL 跳过", zoom: "SPACE 细节" } as const;

export function hideOrZoomHint(map: ShortcutMap, action: "hide" | "zoom", text: string): string {
  return map[action] === defaultShortcuts(detectPlatform())[action]
    ? FIXED_HINTS[action]
    : keyHint(map[action], text);
}

// A hint never takes the keyboard focus: Space and the arrows stay the viewer's.
const keepFocus = (event: MouseEvent) => event.preventDefault();

export function Hint({ onPress, children }: { onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className="viewer-hint"
      tabIndex={-1}
      onMouseDown={keepFocus}
      onClick={onPress}
    >
      {children}
    </button>
  );
}

export interface ViewerActions {
  previous: () => void;
  next: () => void;
  hide: () => void;
  zoom: () => void;
  undo: () => void;
  overview: () => void;
  compare: () => void;
}

/** The key hints; the same on every photo, so a step does not draw them again. */
export const ViewerFooter = memo(function ViewerFooter({
  actions,
  map,
}: {
  actions: ViewerActions;
  map: ShortcutMap;
}) {
  const label = (action: keyof ShortcutMap, text: string) => keyHint(map[action], text);
  return (
    <footer className="viewer-footer">
      <span className="viewer-hint-group">
        <Hint onPress={actions.previous}>←</Hint>
        <Hint onPress={actions.next}>→</Hint>
        <span>浏览</span>
      </span>
      <Hint onPress={actions.hide}>{FIXED_HINTS.hide}</Hint>
      <Hint onPress={actions.zoom}>{FIXED_HINTS.zoom}</Hint>
      <Hint onPress={actions.overview}>{label("overview", "总览")}</Hint>
      <Hint onPress={actions.compare}>{label("compare", "对比")}</Hint>
      <Hint onPress={actions.undo}>{label("undo", "撤销")}</Hint>
    </footer>
  );
});

export interface EndCardProps {
  total: number;
  kept: number;
  map: ShortcutMap;
  onOverview: () => void;
  onBack: () => void;
}

/** After the last photo: how far the customer got, and the ways on. */
export function EndCard({ total, kept, map, onOverview, onBack }: EndCardProps) {
  return (
    <div className="viewer-end-card" role="status">
      <strong>
        已看完全部 {total} 张 · 保留 {kept} 张
      </strong>
      <span className="viewer-end-actions">
        <Hint onPress={onOverview}>{keyHint(map.overview, "总览")}</Hint>
        <Hint onPress={onBack}>{keyHint(map.previous, "返回")}</Hint>
      </span>
    </div>
  );
}
