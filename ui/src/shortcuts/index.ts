export * from "./model";
export { bindShortcutKeys } from "./bindShortcutKeys";
export { ShortcutSettings } from "./ShortcutSettings";
