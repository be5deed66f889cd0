import { type InputHTMLAttributes, useId } from "react";
import { normaliseErpUrl, type StoredDeviceToken } from "../bridge";
import type { ErpConnectionCheck } from "../erp/connectionCheck";
import { DeviceTokenField } from "./DeviceTokenField";
import type { LearnedPackage } from "./erpPackage";
import { ErpConnectionTest } from "./ErpConnectionTest";
import { MIN_PASSWORD_LENGTH, usesSavedToken, type SetupForm } from "./form";
import { PackageField } from "./PackageField";
import { SETUP_TEXT } from "./texts";

interface SetupFieldsProps {
  form: SetupForm;
  update: <K extends keyof SetupForm>(field: K, value: SetupForm[K]) => void;
  onChooseFolder: () => void;
  /** Photos of the chosen folder left out of the next preparation. */
  excluded: readonly string[];
  checkErpConnection: ErpConnectionCheck;
  /** The token the credential store holds for the typed ERP address, if any. */
  savedToken: StoredDeviceToken | undefined;
  /** The ERP's package count for the typed order, once known. */
  erpPackageCount: number | undefined;
  onPackageCount: (found: LearnedPackage) => void;
}

/** The form's free-text fields, each a labelled input. */
const TEXT_FIELDS = {
  orderNumber: {
    label: SETUP_TEXT.orderNumber,
    type: "text",
    autoComplete: "off",
    placeholder: SETUP_TEXT.orderNumberPlaceholder,
  },
  erpUrl: {
    label: SETUP_TEXT.erpUrl,
    type: "url",
    autoComplete: "url",
    placeholder: SETUP_TEXT.erpUrlPlaceholder,
  },
  password: {
    label: SETUP_TEXT.password,
    type: "password",
    autoComplete: "new-password",
    minLength: MIN_PASSWORD_LENGTH,
    placeholder: SETUP_TEXT.passwordPlaceholder,
  },
} satisfies Record<string, InputHTMLAttributes<HTMLInputElement> & { label: string }>;

type TextFieldProps = Pick<SetupFieldsProps, "form" | "update"> & {
  field: keyof typeof TEXT_FIELDS;
};

function TextField({ field, form, update }: TextFieldProps) {
  const { label, ...input } = TEXT_FIELDS[field];
  return (
    <label className="setup-field">
      <span>{label}</span>
      <input
        {...input}
        value={form[field]}
        onChange={(event) => update(field, event.target.value)}
      />
    </label>
  );
}

/** The ERP toggle and, while it is on, the address, the token and the connection test. */
function ErpFields({
  form,
  update,
  checkErpConnection,
  savedToken,
  onPackageCount,
}: SetupFieldsProps) {
  const hintId = `${useId()}-erp-hint`;
  return (
    <>
      <div className="erp-toggle">
        <label>
          <input
            type="checkbox"
            aria-describedby={hintId}
            checked={form.erpEnabled}
            onChange={(event) => update("erpEnabled", event.target.checked)}
          />
          <span>{SETUP_TEXT.erpToggle}</span>
        </label>
        <small id={hintId} className="field-hint">
          {SETUP_TEXT.erpHint}
        </small>
      </div>

      {form.erpEnabled && (
        <div className="erp-fields">
          <TextField field="erpUrl" form={form} update={update} />
          <DeviceTokenField
            value={form.deviceToken}
            onChange={(value) => update("deviceToken", value)}
            saved={savedToken}
            replacing={form.replaceSavedToken}
            onReplacingChange={(replacing) => update("replaceSavedToken", replacing)}
          />
        </div>
      )}
      {form.erpEnabled && (
        <ErpConnectionTest
          baseUrl={normaliseErpUrl(form.erpUrl)}
          deviceToken={usesSavedToken(form, savedToken) ? undefined : form.deviceToken}
          orderNumber={form.orderNumber}
          onPackageCount={onPackageCount}
          check={checkErpConnection}
        />
      )}
    </>
  );
}

/** The fields of a new selection, from the order number to the photo folder. */
export function SetupFields(props: SetupFieldsProps) {
  const { form, update, onChooseFolder, excluded } = props;
  return (
    <>
      <div className="setup-pair">
        <TextField field="orderNumber" form={form} update={update} />

        <PackageField
          value={form.packageCount}
          onChange={(value) => update("packageCount", value)}
          erpCount={props.erpPackageCount}
        />
      </div>

      <ErpFields {...props} />

      <TextField field="password" form={form} update={update} />

      <div className="folder-row">
        <button type="button" className="secondary-button" onClick={onChooseFolder}>
          {SETUP_TEXT.chooseFolder}
        </button>
        <span className="folder-path" title={form.folderPath || undefined}>
          {form.folderPath || SETUP_TEXT.noFolder}
        </span>
      </div>
      {excluded.length > 0 && <p className="excluded-photos">{SETUP_TEXT.excluded(excluded)}</p>}
    </>
  );
}
