// The setup form's values and the rules that decide whether a preparation may start.
import { MIN_DEVICE_TOKEN_LENGTH, normaliseErpUrl } from "../bridge";

export const MIN_PASSWORD_LENGTH = 6;

export interface SetupForm {
  orderNumber: string;
  packageCount: string;
  password: string;
  erpEnabled: boolean;
  erpUrl: string;
  deviceToken: string;
  folderPath: string;
}

export const EMPTY_FORM: SetupForm = {
  orderNumber: "",
  packageCount: "",
  password: "",
  erpEnabled: false,
  erpUrl: "",
  deviceToken: "",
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
  deviceToken?: string;
  erpBaseUrl?: string;
  targetCount?: number;
}

/**
 * The values a preparation runs with, or undefined while a submit condition
 * fails. Lengths count UTF-16 code units and are taken untrimmed.
 */
export function preparationPlan(form: SetupForm): PreparationPlan | undefined {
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
  if (erpBaseUrl === undefined || form.deviceToken.length < MIN_DEVICE_TOKEN_LENGTH) {
    return undefined;
  }
  return { ...plan, erpBaseUrl, deviceToken: form.deviceToken };
}
