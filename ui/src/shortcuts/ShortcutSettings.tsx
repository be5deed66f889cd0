import { useId, useState } from "react";
import {
  canonicalShortcutMap,
  defaultShortcuts,
  displayCombination,
  saveShortcuts,
  validateShortcutMap,
  type Platform,
  type ShortcutAction,
  type ShortcutMap,
} from "./model";

const EDITABLE_ACTIONS: readonly { action: ShortcutAction; label: string }[] = [
  { action: "previous", label: "上一张" },
  { action: "next", label: "下一张" },
  { action: "hide", label: "删掉当前照片" },
  { action: "zoom", label: "查看 100% 细节" },
  { action: "unlock", label: "打开管理入口" },
  { action: "overview", label: "照片总览" },
  { action: "compare", label: "对比" },
];

const SAVED_MESSAGE = "已保存，返回客户模式后立即生效";
const CONFLICT_MESSAGE = "快捷键重复，请重新设置";
const UNUSABLE_MESSAGE = "该快捷键不可用，请重新设置";

export interface ShortcutSettingsProps {
  platform: Platform;
  value: ShortcutMap;
  onChange: (map: ShortcutMap) => void;
}

/** Every member of the map in people's words. */
function shownMap(map: ShortcutMap, platform: Platform): ShortcutMap {
  return Object.fromEntries(
    Object.entries(map).map(([action, text]) => [action, displayCombination(text, platform)]),
  );
}

/**
 * Staff edit the key map here, in people's words ("←", "Ctrl+Shift+A"); any spelling the model
 * accepts can be typed. `undo` has no field and is carried over.
 */
export function ShortcutSettings({ platform, value, onChange }: ShortcutSettingsProps) {
  const [edited, setEdited] = useState<ShortcutMap>(() => shownMap(value, platform));
  const [message, setMessage] = useState("");
  // Conflicts and unusable maps are errors and look like them; only a save confirms.
  const isError = message !== "" && message !== SAVED_MESSAGE;
  const idPrefix = useId();

  function edit(action: ShortcutAction, text: string) {
    setEdited((current) => ({ ...current, [action]: text }));
    setMessage("");
  }

  function restoreDefaults() {
    setEdited(shownMap(defaultShortcuts(platform), platform));
    setMessage("");
  }

  function save() {
    let canonical: ShortcutMap;
    try {
      validateShortcutMap(edited);
      // Stored and bound in canonical form, so "arrowleft" matches the key.
      canonical = canonicalShortcutMap(edited);
    } catch (error) {
      const conflict = error instanceof Error && error.message === "SHORTCUT_CONFLICT";
      setMessage(conflict ? CONFLICT_MESSAGE : UNUSABLE_MESSAGE);
      return;
    }
    setEdited(shownMap(canonical, platform));
    onChange(canonical);
    try {
      saveShortcuts(platform, canonical);
      setMessage(SAVED_MESSAGE);
    } catch {
      setMessage(UNUSABLE_MESSAGE);
    }
  }

  return (
    <section className="shortcut-settings" aria-label="快捷键设置">
      <div className="panel-title-row">
        <h2>快捷键</h2>
        <button type="button" className="text-button" onClick={restoreDefaults}>
          恢复默认
        </button>
      </div>
      <div className="shortcut-grid">
        {EDITABLE_ACTIONS.map(({ action, label }) => (
          <label key={action} htmlFor={`${idPrefix}-${action}`}>
            <span>{label}</span>
            <input
              id={`${idPrefix}-${action}`}
              type="text"
              autoComplete="off"
              spellCheck={false}
              value={edited[action] ?? ""}
              onChange={(event) => edit(action, event.target.value)}
            />
          </label>
        ))}
      </div>
      <button type="button" className="gold-button" onClick={save}>
        保存快捷键
      </button>
      {message !== "" && (
        <p className={isError ? "settings-message is-error" : "settings-message"} role="status">
          {message}
        </p>
      )}
    </section>
  );
}
