import { afterEach, describe, expect, it, vi } from "vitest";
import {
  attachShortcutListener,
  keyAction,
  canonicalKeyName,
  defaultShortcuts,
  detectPlatform,
  displayCombination,
  eventCombination,
  loadShortcuts,
  normaliseCombination,
  saveShortcuts,
  shortcutStorageKey,
  validateShortcutMap,
  type ShortcutMap,
} from "./model";

describe("canonicalKeyName", () => {
  it.each([
    [" ", "Space"],
    ["  ", ""],
    ["", ""],
    ["Option", "Alt"],
    [" cmd ", "Meta"],
    ["CTRL", "Control"],
    ["del", "Delete"],
    ["arrowleft", "ArrowLeft"],
    ["Spacebar", "Space"],
    ["f1", "F1"],
    ["F99", "F99"],
    ["f100", "f100"],
    ["a", "A"],
    ["é", "É"],
    ["escape", "escape"],
    ["Escape", "Escape"],
    ["ArrowUp", "ArrowUp"],
  ])("%j → %j", (part, expected) => {
    expect(canonicalKeyName(part)).toBe(expected);
  });
});

describe("normaliseCombination", () => {
  it.each([
    ["cmd + shift + a", "Meta+Shift+A"],
    ["Shift+Meta+A", "Meta+Shift+A"],
    ["Meta+Shift+A", "Meta+Shift+A"],
    ["ctrl+alt+del", "Control+Alt+Delete"],
    ["a+b", "B"],
    ["f12", "F12"],
    ["escape", "escape"],
    ["Escape", "Escape"],
    ["space", "Space"],
    ["shift+arrowleft", "Shift+ArrowLeft"],
  ])("%j → %j", (text, expected) => {
    expect(normaliseCombination(text)).toBe(expected);
  });

  it.each(["Shift", "+", "", "ctrl+shift", " + "])("refuses %j as invalid", (text) => {
    expect(() => normaliseCombination(text)).toThrow("SHORTCUT_INVALID");
  });
});

describe("displayCombination", () => {
  it.each([
    ["ArrowLeft", "windows", "←"],
    ["Control+Shift+A", "windows", "Ctrl+Shift+A"],
    ["Meta+Shift+A", "macos", "Cmd+Shift+A"],
    ["Meta+Z", "windows", "Win+Z"],
    ["Space", "macos", "空格"],
    ["Delete", "windows", "Delete"],
    ["Shift", "windows", "Shift"],
  ] as const)("shows %s on %s as %s, which normalises back", (text, platform, shown) => {
    expect(displayCombination(text, platform)).toBe(shown);
    if (shown !== "Shift") expect(normaliseCombination(shown)).toBe(normaliseCombination(text));
  });
});

describe("validateShortcutMap", () => {
  const mac = defaultShortcuts("macos");
  it.each<[string, ShortcutMap, string | null]>([
    ["the macOS defaults", mac, null],
    ["the Windows defaults", defaultShortcuts("windows"), null],
    ["an empty map", {}, null],
    ["ctrl+alt+del", { ...mac, hide: "ctrl+alt+del" }, "SHORTCUT_RESERVED"],
    ["cmd+q", { ...mac, hide: "cmd+q" }, "SHORTCUT_RESERVED"],
    ["Cmd+Space", { ...mac, zoom: "Cmd+Space" }, "SHORTCUT_RESERVED"],
    ["zoom on C (taken by compare)", { ...mac, zoom: "C" }, "SHORTCUT_CONFLICT"],
    ["two spellings of one key", { previous: "arrowleft", next: "ArrowLeft" }, "SHORTCUT_CONFLICT"],
    ["a value without a key", { ...mac, hide: "Shift" }, "SHORTCUT_INVALID"],
    ["the first bad value decides", { previous: "", next: "cmd+q" }, "SHORTCUT_INVALID"],
  ])("%s", (_, map, error) => {
    if (error === null) expect(() => validateShortcutMap(map)).not.toThrow();
    else expect(() => validateShortcutMap(map)).toThrow(error);
  });
});

describe("detectPlatform", () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ["MacIntel", "macos"],
    ["iPhone", "macos"],
    ["iPad", "macos"],
    ["Win32", "windows"],
    ["Linux x86_64", "windows"],
    ["mac", "windows"],
  ])("%s → %s", (platformText, expected) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platformText);
    expect(detectPlatform()).toBe(expected);
  });
});

describe("stored shortcut maps", () => {
  it("uses the platform key and returns defaults when nothing valid is stored", () => {
    expect(shortcutStorageKey("windows")).toBe("kavri-select-shortcuts:windows");
    expect(loadShortcuts("windows")).toEqual(defaultShortcuts("windows"));
    for (const bad of ["", "not json", "[1]", '{"hide":"cmd+q"}', '{"hide":5}']) {
      localStorage.setItem(shortcutStorageKey("macos"), bad);
      expect(loadShortcuts("macos")).toEqual(defaultShortcuts("macos"));
    }
  });

  it("keeps a stored map that lacks actions", () => {
    localStorage.setItem(shortcutStorageKey("macos"), "{}");
    expect(loadShortcuts("macos")).toEqual({});
  });

  it("saves and loads canonical forms, so typed spellings still match keys", () => {
    saveShortcuts("macos", { previous: "arrowleft", hide: "del" });
    expect(JSON.parse(localStorage.getItem("kavri-select-shortcuts:macos")!)).toEqual({
      previous: "ArrowLeft",
      hide: "Delete",
    });
    localStorage.setItem(shortcutStorageKey("macos"), '{"next":"arrowright"}');
    expect(loadShortcuts("macos")).toEqual({ next: "ArrowRight" });
  });
});

describe("eventCombination and the viewer's key listener", () => {
  function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...init });
    window.dispatchEvent(event);
    return event;
  }

  it.each<[string, KeyboardEventInit, string]>([
    [" ", {}, "Space"],
    ["ArrowLeft", { shiftKey: true }, "Shift+ArrowLeft"],
    ["Shift", { shiftKey: true }, "Shift"],
    [
      "a",
      { metaKey: true, shiftKey: true, ctrlKey: true, altKey: true },
      "Meta+Control+Alt+Shift+A",
    ],
    ["Delete", {}, "Delete"],
  ])("key %j with %j gives %j", (key, init, expected) => {
    expect(eventCombination(new KeyboardEvent("keydown", { key, ...init }))).toBe(expected);
  });

  function bind(map: ShortcutMap) {
    const actions = { previous: vi.fn(), next: vi.fn(), hide: vi.fn(), zoom: vi.fn() };
    const unbind = attachShortcutListener(actions, map);
    return { actions, unbind };
  }

  it("runs the matching action and suppresses the default; other keys pass", () => {
    const { actions, unbind } = bind(defaultShortcuts("windows"));
    const hide = press("Delete");
    const backspace = press("Backspace");
    const shifted = press("ArrowLeft", { shiftKey: true });
    unbind();
    press("Delete");
    expect(actions.hide).toHaveBeenCalledTimes(1);
    expect(hide.defaultPrevented).toBe(true);
    expect(backspace.defaultPrevented).toBe(false);
    expect(shifted.defaultPrevented).toBe(false);
    expect(actions.previous).not.toHaveBeenCalled();
  });

  it("zooms once for a held space bar but keeps moving for a held arrow", () => {
    const { actions, unbind } = bind(defaultShortcuts("macos"));
    press(" ");
    const repeatedSpace = press(" ", { repeat: true });
    press("ArrowRight");
    press("ArrowRight", { repeat: true });
    unbind();
    expect(actions.zoom).toHaveBeenCalledTimes(1);
    expect(repeatedSpace.defaultPrevented).toBe(false);
    expect(actions.next).toHaveBeenCalledTimes(2);
  });

  it("matches a map saved with typed spellings", () => {
    const { actions, unbind } = bind({ previous: "arrowleft", zoom: "" });
    press("ArrowLeft");
    unbind();
    expect(actions.previous).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string, KeyboardEventInit, ShortcutMap, string | undefined]>([
    [
      "the fixed chord is unlock whatever the map says",
      "A",
      { ctrlKey: true, shiftKey: true },
      { next: "Control+Shift+A" },
      "unlock",
    ],
    [
      "the fixed chord with Command and a lower-case key",
      "a",
      { metaKey: true, shiftKey: true },
      {},
      "unlock",
    ],
    [
      "a saved unlock combination",
      "U",
      { ctrlKey: true, shiftKey: true },
      { unlock: "Control+Shift+U" },
      "unlock",
    ],
    ["undo from the map", "z", { ctrlKey: true }, { undo: "Control+Z" }, "undo"],
    [
      "a held undo key undoes once",
      "z",
      { ctrlKey: true, repeat: true },
      { undo: "Control+Z" },
      undefined,
    ],
    ["a held arrow keeps moving", "ArrowRight", { repeat: true }, { next: "ArrowRight" }, "next"],
    ["a held hide key hides once", "Delete", { repeat: true }, { hide: "Delete" }, undefined],
    ["a held compare key toggles once", "c", { repeat: true }, { compare: "C" }, undefined],
    ["Tab is the comparison's fixed key", "Tab", {}, {}, "tab"],
    ["a map's Escape comes before the fixed one", "Escape", {}, { overview: "Escape" }, "overview"],
    [
      "Control+A without Shift is no unlock",
      "a",
      { ctrlKey: true },
      { unlock: "Control+Shift+U" },
      undefined,
    ],
  ])("keyAction: %s", (_case, key, init, map, expected) => {
    const event = new KeyboardEvent("keydown", { key, ...init });
    expect(keyAction(event, map)).toBe(expected);
  });

  it("leaves a key to the listener that binds its action", () => {
    const unlock = vi.fn();
    const { actions, unbind } = bind({ next: "Control+Shift+A" });
    const unbindUnlock = attachShortcutListener({ unlock }, {});
    const chord = press("A", { ctrlKey: true, shiftKey: true });
    unbind();
    unbindUnlock();
    expect(unlock).toHaveBeenCalledTimes(1);
    expect(actions.next).not.toHaveBeenCalled();
    expect(chord.defaultPrevented).toBe(true);
  });

  it("sees keys before elements of the page do", () => {
    const { actions, unbind } = bind(defaultShortcuts("macos"));
    const input = document.createElement("input");
    document.body.append(input);
    input.addEventListener("keydown", (event) => event.stopPropagation());
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    unbind();
    input.remove();
    expect(actions.next).toHaveBeenCalledTimes(1);
  });
});

describe("the repeat gate", () => {
  it("drops a held key's repeat while the gate is shut, and never a fresh press", () => {
    const next = vi.fn();
    let open = false;
    const unbind = attachShortcutListener({ next }, { next: "ArrowRight" }, () => open);
    const dropped = new KeyboardEvent("keydown", {
      key: "ArrowRight",
      repeat: true,
      cancelable: true,
    });
    window.dispatchEvent(dropped);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
    open = true;
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", repeat: true }));
    unbind();
    expect(next).toHaveBeenCalledTimes(2);
    // The dropped repeat is still the viewer's: the page does not scroll with it.
    expect(dropped.defaultPrevented).toBe(true);
  });
});
