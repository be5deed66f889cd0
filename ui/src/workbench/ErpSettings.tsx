import { type FormEvent, useState } from "react";
import { MIN_DEVICE_TOKEN_LENGTH } from "../bridge";
import type { ErpConnectionChange, SyncHandle } from "../erp";

export const ERP_SETTINGS_TEXT = {
  open: "ERP 设置",
  save: "保存 ERP 设置",
  saving: "正在保存…",
  cancel: "取消",
  tokenPlaceholder: "留空则沿用已保存的令牌",
  saved: "ERP 设置已更新，正在重新回传",
  urlInvalid: "请输入以 http:// 或 https:// 开头的 ERP 服务地址",
  tokenTooShort: `设备令牌至少 ${MIN_DEVICE_TOKEN_LENGTH} 位`,
  unchanged: "地址未改动；如需更换令牌，请输入新的设备令牌",
  failed: "未能保存 ERP 设置，请重试",
} as const;

/** The staff text for a failed change; codes never reach staff as such. */
function failureText(failure: unknown): string {
  const code = failure instanceof Error ? failure.message : "";
  switch (code) {
    case "ERP_URL_INVALID":
      return ERP_SETTINGS_TEXT.urlInvalid;
    case "DEVICE_TOKEN_TOO_SHORT":
      return ERP_SETTINGS_TEXT.tokenTooShort;
    case "ERP_SETTINGS_UNCHANGED":
      return ERP_SETTINGS_TEXT.unchanged;
    default:
      return ERP_SETTINGS_TEXT.failed;
  }
}

/**
 * "ERP 设置" in the status panel: staff correct a mistyped ERP address or
 * device token for this session without leaving customer mode. Shown only
 * when the sync handle can take a correction.
 */
export function ErpSettings({ sync }: { sync: SyncHandle }) {
  const [open, setOpen] = useState(false);
  const [baseUrl, setBaseUrl] = useState("");
  const [deviceToken, setDeviceToken] = useState("");
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const updateConnection = sync.updateConnection;
  if (!updateConnection) return null;

  function show() {
    setBaseUrl(sync.erpBaseUrl ?? "");
    setDeviceToken("");
    setMessage(null);
    setOpen(true);
  }

  async function save(event: FormEvent) {
    event.preventDefault();
    if (saving || !updateConnection) return;
    setSaving(true);
    setMessage(null);
    const change: ErpConnectionChange = { baseUrl: baseUrl.trim() };
    if (deviceToken !== "") change.deviceToken = deviceToken;
    try {
      await updateConnection(change);
      setDeviceToken("");
      setOpen(false);
      setMessage({ text: ERP_SETTINGS_TEXT.saved, error: false });
    } catch (failure) {
      setMessage({ text: failureText(failure), error: true });
    }
    setSaving(false);
  }

  return (
    <div className="erp-settings">
      {!open && (
        <button type="button" className="quiet-admin-button" onClick={show}>
          {ERP_SETTINGS_TEXT.open}
        </button>
      )}
      {open && (
        <form
          className="erp-settings-form"
          aria-label={ERP_SETTINGS_TEXT.open}
          onSubmit={save}
          // The product answers a bad address in its own words, not the web view's tooltip.
          noValidate
        >
          <label className="setup-field">
            <span>ERP 服务地址</span>
            <input
              type="url"
              autoComplete="url"
              value={baseUrl}
              onChange={(change) => setBaseUrl(change.target.value)}
            />
          </label>
          <label className="setup-field">
            <span>设备令牌</span>
            <input
              type="password"
              autoComplete="off"
              placeholder={ERP_SETTINGS_TEXT.tokenPlaceholder}
              value={deviceToken}
              onChange={(change) => setDeviceToken(change.target.value)}
            />
          </label>
          <div className="erp-settings-actions">
            <button type="submit" className="quiet-admin-button" disabled={saving}>
              {saving ? ERP_SETTINGS_TEXT.saving : ERP_SETTINGS_TEXT.save}
            </button>
            <button
              type="button"
              className="quiet-admin-button"
              disabled={saving}
              onClick={() => {
                setOpen(false);
                setMessage(null);
              }}
            >
              {ERP_SETTINGS_TEXT.cancel}
            </button>
          </div>
        </form>
      )}
      {message && (
        <p
          className={message.error ? "erp-settings-error" : "admin-message"}
          role={message.error ? "alert" : "status"}
        >
          {message.text}
        </p>
      )}
    </div>
  );
}
