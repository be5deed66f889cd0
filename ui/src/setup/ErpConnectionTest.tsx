import { useState } from "react";
import { MIN_DEVICE_TOKEN_LENGTH } from "../bridge";
import {
  checkErpConnection,
  type ErpConnectionCheck,
  type ErpConnectionFound,
} from "../erp/connectionCheck";
import { isErpClientError } from "../erp/ErpClient";
import type { LearnedPackage } from "./erpPackage";

export const ERP_TEST_TEXT = {
  button: "测试连接",
  testing: "正在测试连接…",
  networkDown: "无法连接 ERP：网络不通或服务地址有误",
  tokenRefused: "ERP 拒绝了设备令牌，请核对令牌",
  orderUnknown: (orderNumber: string) => `ERP 中找不到订单 ${orderNumber}`,
  noErpHere: "该地址没有 ERP 接口，请核对服务地址",
  notErpAnswer: "该地址的回答不是 ERP 的，请核对服务地址（店内网络可能需要先登录）",
  unavailable: (status: number) => `ERP 暂时不可用（HTTP ${status}），请稍后再试`,
  refused: (status: number) => `ERP 拒绝了连接测试（HTTP ${status}）`,
  failed: "连接测试失败",
} as const;

export function connectedText(found: ErpConnectionFound): string {
  const order = `已连接 · 订单 ${found.orderNumber}`;
  return found.packagePhotoCount === undefined
    ? order
    : `${order} · 套餐 ${found.packagePhotoCount} 张`;
}

/** What the failure means to staff, in words; codes never reach them as such. */
export function connectionFailureText(failure: unknown, orderNumber: string): string {
  if (!isErpClientError(failure)) return ERP_TEST_TEXT.failed;
  if (failure.code === "ERP_ANSWER_INVALID" || failure.code === "ERP_ANSWER_TOO_LARGE") {
    return ERP_TEST_TEXT.notErpAnswer;
  }
  if (failure.code === "ORDER_NOT_FOUND") return ERP_TEST_TEXT.orderUnknown(orderNumber);
  if (failure.status === 0) return ERP_TEST_TEXT.networkDown;
  if (failure.status === 401) return ERP_TEST_TEXT.tokenRefused;
  if (failure.status === 404) return ERP_TEST_TEXT.noErpHere;
  if (failure.status === 429 || failure.status >= 500) {
    return ERP_TEST_TEXT.unavailable(failure.status);
  }
  return ERP_TEST_TEXT.refused(failure.status);
}

export interface ErpConnectionTestProps {
  /** The normalised ERP base URL, or undefined while the typed one is not valid. */
  baseUrl: string | undefined;
  /** The token as typed; undefined: the one saved for `baseUrl` is used. */
  deviceToken: string | undefined;
  orderNumber: string;
  /** Told the package count of the ERP's order whenever a test finds one. */
  onPackageCount?: (found: LearnedPackage) => void;
  check?: ErpConnectionCheck;
}

type Outcome = { text: string; ok: boolean };

/**
 * "测试连接" beside the ERP fields: asks the ERP for the typed order with the
 * typed address and the typed or saved token. Preparing a selection does not need it.
 */
export function ErpConnectionTest({
  baseUrl,
  deviceToken,
  orderNumber,
  onPackageCount,
  check = checkErpConnection,
}: ErpConnectionTestProps) {
  const order = orderNumber.trim();
  const tokenReady = deviceToken === undefined || deviceToken.length >= MIN_DEVICE_TOKEN_LENGTH;
  const ready = baseUrl !== undefined && tokenReady && order !== "";
  // A result is shown only for the values it was asked with: typing clears it.
  const inputs = JSON.stringify([baseUrl ?? "", deviceToken ?? null, order]);
  const [testingFor, setTestingFor] = useState<string | null>(null);
  const [answer, setAnswer] = useState<{ inputs: string; outcome: Outcome } | null>(null);
  const testing = testingFor === inputs;
  const outcome = answer?.inputs === inputs ? answer.outcome : null;

  async function test() {
    if (!ready || testing) return;
    const askedWith = inputs;
    setTestingFor(askedWith);
    setAnswer(null);
    let result: Outcome;
    try {
      const found = await check({
        baseUrl,
        orderNumber: order,
        ...(deviceToken !== undefined && { deviceToken }),
      });
      const count = found.packagePhotoCount;
      if (count !== undefined) onPackageCount?.({ orderId: order, erpBaseUrl: baseUrl, count });
      result = { text: connectedText(found), ok: true };
    } catch (failure) {
      result = { text: connectionFailureText(failure, order), ok: false };
    }
    setAnswer({ inputs: askedWith, outcome: result });
    setTestingFor((current) => (current === askedWith ? null : current));
  }

  return (
    <div className="erp-check">
      <button
        type="button"
        className="secondary-button"
        disabled={!ready || testing}
        onClick={() => void test()}
      >
        {ERP_TEST_TEXT.button}
      </button>
      <p
        className={outcome && !outcome.ok ? "erp-check-result is-error" : "erp-check-result"}
        role={outcome && !outcome.ok ? "alert" : undefined}
        aria-live="polite"
      >
        {testing ? ERP_TEST_TEXT.testing : (outcome?.text ?? "")}
      </p>
    </div>
  );
}
