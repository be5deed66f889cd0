import { useId } from "react";
import { parsePackageCount } from "./form";
import { SETUP_TEXT } from "./texts";

export interface PackageFieldProps {
  value: string;
  onChange: (value: string) => void;
  /** The package count the ERP's order carries, once the connection test learned it. */
  erpCount: number | undefined;
}

/**
 * The package count. An empty field takes the ERP's count as soon as it is known (the caller
 * does that); a different typed count stays, with the ERP's beside it for staff to choose.
 */
export function PackageField({ value, onChange, erpCount }: PackageFieldProps) {
  const hintId = `${useId()}-package-hint`;
  const parsed = parsePackageCount(value);
  const invalid = parsed === "invalid";
  const differs = erpCount !== undefined && !invalid && parsed !== undefined && parsed !== erpCount;
  return (
    <div className="setup-field package-field">
      <label>
        <span>{SETUP_TEXT.packageCount}</span>
        <input
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder={SETUP_TEXT.packageCountPlaceholder}
          aria-invalid={invalid}
          aria-describedby={invalid || differs ? hintId : undefined}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
      </label>
      {invalid && (
        <small id={hintId} className="field-hint is-invalid">
          {SETUP_TEXT.packageCountInvalid}
        </small>
      )}
      {differs && (
        <small id={hintId} className="field-hint package-hint">
          {SETUP_TEXT.erpPackageCount(erpCount)}
          <button type="button" className="text-button" onClick={() => onChange(String(erpCount))}>
            {SETUP_TEXT.useErpPackageCount}
          </button>
        </small>
      )}
    </div>
  );
}
