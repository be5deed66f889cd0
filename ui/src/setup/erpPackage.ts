// The package count the ERP's order carries, learned by "测试连接" or by a preparation: an empty
// package field takes it; a different typed count stays, with the ERP's beside it for staff to
// choose before the session is made (the session keeps its count from its creation).
import { useState, type Dispatch, type SetStateAction } from "react";
import { normaliseErpUrl } from "../bridge";
import type { ErpConnectionCheck } from "../erp/connectionCheck";
import type { PreparationPlan, SetupForm } from "./form";
import { SETUP_TEXT } from "./texts";
import type { SetupContext } from "./workflow";

/** The ERP's package count for one order at one ERP. */
export interface LearnedPackage {
  orderId: string;
  erpBaseUrl: string;
  count: number;
}

/** How long a preparation waits for the ERP's answer; an ERP away is the sync worker's matter. */
export const PACKAGE_LOOKUP_MS = 5000;

/**
 * What the ERP said for the order and ERP now typed (`shown`), and `learn` for a new answer.
 * An answer for other values than the typed ones is not shown.
 */
export function useErpPackage(form: SetupForm, setForm: Dispatch<SetStateAction<SetupForm>>) {
  const [learned, setLearned] = useState<LearnedPackage | undefined>(undefined);
  const erpBaseUrl = form.erpEnabled ? normaliseErpUrl(form.erpUrl) : undefined;
  const shown =
    learned !== undefined &&
    learned.orderId === form.orderNumber.trim() &&
    learned.erpBaseUrl === erpBaseUrl
      ? learned.count
      : undefined;

  function learn(found: LearnedPackage) {
    setLearned(found);
    setForm((current) =>
      current.packageCount.trim() === ""
        ? { ...current, packageCount: String(found.count) }
        : current,
    );
  }

  return { shown, learn };
}

/** The ERP's package count for the plan's order, or undefined when it gives none in time. */
async function askErp(check: ErpConnectionCheck, run: PreparationPlan, erpBaseUrl: string) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<undefined>((resolve) => {
    timer = setTimeout(() => resolve(undefined), PACKAGE_LOOKUP_MS);
  });
  const asked = check({
    baseUrl: erpBaseUrl,
    orderNumber: run.orderId,
    ...(run.deviceToken !== undefined && { deviceToken: run.deviceToken }),
  }).then(
    (found) => found.packagePhotoCount,
    () => undefined,
  );
  try {
    return await Promise.race([asked, late]);
  } finally {
    clearTimeout(timer);
  }
}

export interface PackageLookup {
  check: ErpConnectionCheck;
  learn: (found: LearnedPackage) => void;
}

/**
 * The package count a new session is made with, or "choose" when the ERP's differs from the
 * typed one and staff have not seen it yet. Without the ERP, or without its answer, the typed one.
 */
export async function packageForSession(
  { packageLookup: lookup, showStatus }: SetupContext,
  run: PreparationPlan,
): Promise<number | undefined | "choose"> {
  const { erpBaseUrl } = run;
  if (lookup === undefined || erpBaseUrl === undefined) return run.targetCount;
  showStatus(SETUP_TEXT.askingErpPackage);
  const count = await askErp(lookup.check, run, erpBaseUrl);
  if (count === undefined) return run.targetCount;
  lookup.learn({ orderId: run.orderId, erpBaseUrl, count });
  if (run.targetCount === undefined) return count;
  return run.targetCount === count || run.erpPackageSeen === count ? run.targetCount : "choose";
}
