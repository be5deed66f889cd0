export * from "./model";
export { useShortcutKeys } from "./useShortcutKeys";
export { attachKeyMoves, useKeyMoves, type KeyPhase } from "./useKeyMoves";
export { ShortcutSettings } from "./ShortcutSettings";
