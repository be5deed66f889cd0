// The setup form's values and the rules that decide whether a preparation may start.
import { MIN_DEVICE_TOKEN_LENGTH, normaliseErpUrl, type StoredDeviceToken } from "../bridge";

export const MIN_PASSWORD_LENGTH = 6;

export interface SetupForm {
  orderNumber: string;
  packageCount: string;
  password: string;
  erpEnabled: boolean;
  erpUrl: string;
  deviceToken: string;
  /** Staff asked to type a new token instead of the one saved for this ERP. */
  replaceSavedToken: boolean;
  folderPath: string;
}

export const EMPTY_FORM: SetupForm = {
  orderNumber: "",
  packageCount: "",
  password: "",
  erpEnabled: false,
  erpUrl: "",
  deviceToken: "",
  replaceSavedToken: false,
  folderPath: "",
};

/** The package count as typed: none when empty, a positive whole number, or invalid. */
export function parsePackageCount(text: string): number | undefined | "invalid" {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  if (!/^\d+$/.test(trimmed)) return "invalid";
  const count = Number(trimmed);
  return Number.isSafeInteger(count) && count > 0 ? count : "invalid";
}

export interface PreparationPlan {
  orderId: string;
  folderPath: string;
  password: string;
  /** The token to save; absent with an ERP, the one already saved for it is used. */
  deviceToken?: string;
  erpBaseUrl?: string;
  targetCount?: number;
  /** The ERP's package count staff already see beside the field: a typed count differing from it is their choice. */
  erpPackageSeen?: number;
}

/** Whether the token saved for the typed ERP address stands in for a typed one. */
export function usesSavedToken(form: SetupForm, saved: StoredDeviceToken | undefined): boolean {
  return form.erpEnabled && saved !== undefined && !form.replaceSavedToken;
}

/**
 * The values a preparation runs with, or undefined while a submit condition
 * fails. Lengths count UTF-16 code units and are taken untrimmed. `saved` is
 * the token the credential store holds for the typed ERP address, if any.
 */
export function preparationPlan(
  form: SetupForm,
  saved?: StoredDeviceToken,
): PreparationPlan | undefined {
  const orderId = form.orderNumber.trim();
  const targetCount = parsePackageCount(form.packageCount);
  if (orderId === "" || form.folderPath === "" || targetCount === "invalid") return undefined;
  if (form.password.length < MIN_PASSWORD_LENGTH) return undefined;
  const plan: PreparationPlan = {
    orderId,
    folderPath: form.folderPath,
    password: form.password,
    targetCount,
  };
  if (!form.erpEnabled) return plan;
  const erpBaseUrl = normaliseErpUrl(form.erpUrl);
  if (erpBaseUrl !== undefined && usesSavedToken(form, saved)) return { ...plan, erpBaseUrl };
  if (erpBaseUrl === undefined || form.deviceToken.length < MIN_DEVICE_TOKEN_LENGTH) {
    return undefined;
  }
  return { ...plan, erpBaseUrl, deviceToken: form.deviceToken };
}
