// Key combinations: canonical form, per-platform defaults, validation,
// storage and binding to the viewer's actions.

export type Platform = "macos" | "windows";

export type ShortcutAction =
  "previous" | "next" | "hide" | "zoom" | "undo" | "compare" | "unlock" | "overview";

/** Action name → combination text. A stored map may lack actions. */
export type ShortcutMap = Partial<Record<ShortcutAction, string>>;

const MODIFIER_ORDER = ["Meta", "Control", "Alt", "Shift"] as const;
type ModifierName = (typeof MODIFIER_ORDER)[number];

const DEFAULT_SHORTCUTS: Record<Platform, Readonly<Record<ShortcutAction, string>>> = {
  macos: {
    previous: "ArrowLeft",
    next: "ArrowRight",
    hide: "Backspace",
    zoom: "Space",
    undo: "Meta+Z",
    compare: "C",
    unlock: "Meta+Shift+A",
    overview: "G",
  },
  windows: {
    previous: "ArrowLeft",
    next: "ArrowRight",
    hide: "Delete",
    zoom: "Space",
    undo: "Control+Z",
    compare: "C",
    unlock: "Control+Shift+A",
    overview: "G",
  },
};

/** Combinations that the system itself owns; no action may take them. */
export const reservedCombinations: readonly string[] = [
  "Alt+F4",
  "Alt+Tab",
  "Control+Alt+Delete",
  "Control+Escape",
  "Meta+L",
  "Meta+Q",
  "Meta+Space",
  "Meta+Tab",
];

const KEY_ALIASES: Readonly<Record<string, string>> = {
  alt: "Alt",
  option: "Alt",
  backspace: "Backspace",
  cmd: "Meta",
  command: "Meta",
  meta: "Meta",
  control: "Control",
  ctrl: "Control",
  delete: "Delete",
  del: "Delete",
  arrowleft: "ArrowLeft",
  arrowright: "ArrowRight",
  shift: "Shift",
  space: "Space",
  spacebar: "Space",
  // The names the settings panel shows, so that what staff see can be typed back.
  "←": "ArrowLeft",
  "→": "ArrowRight",
  "↑": "ArrowUp",
  "↓": "ArrowDown",
  空格: "Space",
  esc: "Escape",
  win: "Meta",
};

/** How the settings panel names a canonical part; parts not listed are shown as they are. */
const SHOWN_NAMES: Readonly<Record<string, string>> = {
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  Space: "空格",
  Control: "Ctrl",
  Escape: "Esc",
};

/**
 * A combination in people's words ("Ctrl+Shift+A", "←", "空格"); the command key is "Cmd" on a
 * Mac and "Win" elsewhere. A text that does not normalise is shown as typed.
 */
export function displayCombination(text: string, platform: Platform): string {
  let canonical: string;
  try {
    canonical = normaliseCombination(text);
  } catch {
    return text;
  }
  return canonical
    .split("+")
    .map((part) =>
      part === "Meta" ? (platform === "macos" ? "Cmd" : "Win") : (SHOWN_NAMES[part] ?? part),
    )
    .join("+");
}

export function defaultShortcuts(platform: Platform): Record<ShortcutAction, string> {
  return { ...DEFAULT_SHORTCUTS[platform] };
}

export function detectPlatform(): Platform {
  const platformText = typeof navigator === "undefined" ? "" : navigator.platform;
  return /Mac|iPhone|iPad/.test(platformText) ? "macos" : "windows";
}

export function isModifierName(name: string): name is ModifierName {
  return (MODIFIER_ORDER as readonly string[]).includes(name);
}

export function canonicalKeyName(part: string): string {
  const trimmed = part.trim().toLowerCase();
  // The space bar's key value is a single space, which trims to nothing.
  if (trimmed === "") return part === " " ? "Space" : "";
  const alias = KEY_ALIASES[trimmed];
  if (alias !== undefined) return alias;
  if (/^f\d{1,2}$/.test(trimmed) || [...trimmed].length === 1) return trimmed.toUpperCase();
  return part;
}

function joinCombination(modifiers: ReadonlySet<string>, key: string | undefined): string {
  const parts: string[] = MODIFIER_ORDER.filter((modifier) => modifiers.has(modifier));
  if (key !== undefined) parts.push(key);
  return parts.join("+");
}

/** Canonical form of a combination text; fails with "SHORTCUT_INVALID" when it names no key. */
export function normaliseCombination(text: string): string {
  const modifiers = new Set<string>();
  let key: string | undefined;
  for (const piece of text.split("+")) {
    const trimmed = piece.trim();
    if (trimmed === "") continue;
    const name = canonicalKeyName(trimmed);
    if (isModifierName(name)) modifiers.add(name);
    else key = name;
  }
  if (key === undefined) throw new Error("SHORTCUT_INVALID");
  return joinCombination(modifiers, key);
}

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function eventCombination(event: KeyLike): string {
  const modifiers = new Set<string>();
  if (event.metaKey) modifiers.add("Meta");
  if (event.ctrlKey) modifiers.add("Control");
  if (event.altKey) modifiers.add("Alt");
  if (event.shiftKey) modifiers.add("Shift");
  const name = canonicalKeyName(event.key);
  return joinCombination(modifiers, isModifierName(name) ? undefined : name);
}

/** Fails with "SHORTCUT_INVALID", "SHORTCUT_RESERVED" or "SHORTCUT_CONFLICT"; the first bad value decides. */
export function validateShortcutMap(map: ShortcutMap): void {
  const seen = new Set<string>();
  for (const value of Object.values(map)) {
    const combination = normaliseCombination(String(value));
    if (reservedCombinations.includes(combination)) throw new Error("SHORTCUT_RESERVED");
    if (seen.has(combination)) throw new Error("SHORTCUT_CONFLICT");
    seen.add(combination);
  }
}

/** The same map with every value in canonical form; the map must be valid. */
export function canonicalShortcutMap(map: ShortcutMap): ShortcutMap {
  return Object.fromEntries(
    Object.entries(map).map(([action, value]) => [action, normaliseCombination(String(value))]),
  ) as ShortcutMap;
}

export function shortcutStorageKey(platform: Platform): string {
  return `kavri-select-shortcuts:${platform}`;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The stored map in canonical form, or the platform's defaults when nothing
 * valid is stored. Canonicalising on load keeps maps saved as typed
 * ("arrowleft") working.
 */
export function loadShortcuts(platform: Platform): ShortcutMap {
  try {
    const stored = localStorage.getItem(shortcutStorageKey(platform));
    if (!stored) return defaultShortcuts(platform);
    const parsed: unknown = JSON.parse(stored);
    if (!isPlainObject(parsed) || !Object.values(parsed).every((v) => typeof v === "string")) {
      return defaultShortcuts(platform);
    }
    const map = parsed as ShortcutMap;
    validateShortcutMap(map);
    return canonicalShortcutMap(map);
  } catch {
    return defaultShortcuts(platform);
  }
}

/** Stores the map in canonical form; storage failures reach the caller. */
export function saveShortcuts(platform: Platform, map: ShortcutMap): void {
  localStorage.setItem(shortcutStorageKey(platform), JSON.stringify(canonicalShortcutMap(map)));
}

/** Canonical form of each valid value; a value that names no key is left out. */
function bindableMap(map: ShortcutMap): ShortcutMap {
  const bindable: ShortcutMap = {};
  for (const [action, value] of Object.entries(map) as [ShortcutAction, string][]) {
    try {
      bindable[action] = normaliseCombination(value);
    } catch {
      // An action without a usable key simply has no shortcut.
    }
  }
  return bindable;
}

/**
 * The actions a key can run: the viewer's, the customer's undo and
 * comparison, the staff's way out, and two fixed keys (Tab, Escape) that
 * only the comparison listens for.
 */
export type KeyAction =
  | "previous"
  | "next"
  | "hide"
  | "zoom"
  | "undo"
  | "unlock"
  | "overview"
  | "compare"
  | "tab"
  | "escape";

/** The functions bound to keys; an action left out has no key at this listener. */
export type KeyActions = Partial<Record<KeyAction, () => void>>;

const KEY_ACTIONS: readonly (KeyAction & ShortcutAction)[] = [
  "previous",
  "next",
  "hide",
  "zoom",
  "undo",
  "unlock",
  "overview",
  "compare",
];

/** Keys with a fixed meaning where a listener asks for them, after the map's own. */
const FIXED_KEYS: Readonly<Record<string, KeyAction>> = { Tab: "tab", Escape: "escape" };

/**
 * Held keys that act once per press: toggling, and anything that changes the
 * selection, so that a replayed repeat never hides or undoes a photo.
 */
const ONCE_PER_PRESS: readonly KeyAction[] = [
  "zoom",
  "undo",
  "overview",
  "hide",
  "compare",
  "tab",
  "escape",
];

/**
 * Meta or Control, with Shift, and A: the staff's fixed way out of customer
 * mode on every platform, whatever the saved map says, so that no saved map
 * can lock staff out.
 */
export function isFixedUnlockChord(event: KeyLike): boolean {
  return (event.metaKey || event.ctrlKey) && event.shiftKey && event.key.toLowerCase() === "a";
}

/**
 * The action a key-down asks for under a map in canonical form, or nothing.
 * The fixed unlock chord always means unlock; a repeat of a once-per-press
 * key means nothing at all.
 */
export function keyAction(
  event: KeyLike & { repeat: boolean },
  map: ShortcutMap,
): KeyAction | undefined {
  if (isFixedUnlockChord(event)) return "unlock";
  const combination = eventCombination(event);
  const action = KEY_ACTIONS.find((name) => map[name] === combination) ?? FIXED_KEYS[combination];
  if (action !== undefined && event.repeat && ONCE_PER_PRESS.includes(action)) return undefined;
  return action;
}

/**
 * Handles one key-down. Returns true when a bound action ran; its default
 * handling is then suppressed, and other keys pass untouched.
 */
export function dispatchShortcut(
  event: KeyboardEvent,
  actions: KeyActions,
  map: ShortcutMap,
  acceptRepeat?: RepeatGate,
): boolean {
  const action = keyAction(event, map);
  const run = action === undefined ? undefined : actions[action];
  if (run === undefined) return false;
  event.preventDefault();
  // A repeat that arrives while the last step is still being drawn is dropped, never queued.
  if (event.repeat && acceptRepeat && !acceptRepeat(event)) return true;
  run();
  return true;
}

/** Whether a held key's repeat may act now; absent, every repeat acts. */
export type RepeatGate = (event: KeyboardEvent) => boolean;

/**
 * Listens for the actions' keys on the window in the capture phase, so they
 * arrive before any element of the page sees them. Returns the unbinding.
 */
export function attachShortcutListener(
  actions: KeyActions,
  map: ShortcutMap,
  acceptRepeat?: RepeatGate,
): () => void {
  const bindable = bindableMap(map);
  const onKeyDown = (event: KeyboardEvent) => {
    dispatchShortcut(event, actions, bindable, acceptRepeat);
  };
  window.addEventListener("keydown", onKeyDown, true);
  return () => window.removeEventListener("keydown", onKeyDown, true);
}

/** The overview's own keys: fixed, as in any grid of pictures. */
export type OverviewMove = "left" | "right" | "up" | "down" | "open" | "close";

const OVERVIEW_KEYS: Readonly<Record<string, OverviewMove>> = {
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "up",
  ArrowDown: "down",
  Enter: "open",
  Escape: "close",
};

/** The overview move a key-down asks for; keys with a modifier held ask for none. */
export function overviewMove(event: KeyLike): OverviewMove | undefined {
  if (event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) return undefined;
  return OVERVIEW_KEYS[event.key];
}

/** A sheet's own key: Escape closes it, whatever else is held. */
export function sheetMove(event: KeyLike): "close" | undefined {
  return event.key === "Escape" ? "close" : undefined;
}
