export * from "./model";
export { useShortcutKeys } from "./useShortcutKeys";
export { ShortcutSettings } from "./ShortcutSettings";
