import type { StoredDeviceToken } from "../bridge";
import { SETUP_TEXT } from "./texts";

export interface DeviceTokenFieldProps {
  value: string;
  onChange: (value: string) => void;
  /** The token the credential store holds for the typed ERP address, if any. */
  saved: StoredDeviceToken | undefined;
  /** Staff chose to type a new token instead of the saved one. */
  replacing: boolean;
  onReplacingChange: (replacing: boolean) => void;
}

/**
 * "设备令牌": the token saved for this ERP, shown only by its last four characters, or a field
 * for a new one. The saved token itself never reaches the page.
 */
export function DeviceTokenField({
  value,
  onChange,
  saved,
  replacing,
  onReplacingChange,
}: DeviceTokenFieldProps) {
  if (saved !== undefined && !replacing) {
    return (
      <div className="setup-field saved-token">
        <span>{SETUP_TEXT.deviceToken}</span>
        <div className="saved-token-line">
          <span>{SETUP_TEXT.savedToken(saved.lastFour)}</span>
          <button type="button" className="text-button" onClick={() => onReplacingChange(true)}>
            {SETUP_TEXT.replaceToken}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="setup-field device-token-field">
      <label>
        <span>{SETUP_TEXT.deviceToken}</span>
        <input
          type="password"
          autoComplete="off"
          placeholder={SETUP_TEXT.deviceTokenPlaceholder}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
      </label>
      {saved !== undefined && (
        <button type="button" className="text-button" onClick={() => onReplacingChange(false)}>
          {SETUP_TEXT.keepSavedToken}
        </button>
      )}
    </div>
  );
}
