// "测试连接" on the setup screen, with the real client behind it and the ERP
// answering through a fake fetch.

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { type FakeHost, installFakeHost } from "../bridge/fakeHost";
import { checkErpConnection } from "../erp/connectionCheck";
import type { Fetcher } from "../erp/ErpClient";
import { SetupScreen } from "./SetupScreen";

const TOKEN = "typed-device-token-0123456789";
const json = (status: number, body: unknown) => Response.json(body, { status });

let host: FakeHost;
let answer: () => Response;
let sent: { url: string; authorization: string }[];

const fetcher: Fetcher = async (url, init) => {
  sent.push({ url, authorization: (init.headers as Record<string, string>).Authorization });
  return answer();
};

beforeEach(() => {
  host = installFakeHost({ commands: { load_latest_resumable_session: () => null } });
  sent = [];
  answer = () =>
    json(200, { order: { id: "erp-KV 1", orderNumber: "KV/1" }, package: { photoCount: 30 } });
});

function showSetup() {
  render(
    <SetupScreen
      onReady={() => {}}
      viewport={{ width: 1440, height: 900 }}
      checkErpConnection={(input) => checkErpConnection(input, fetcher)}
    />,
  );
}

const testButton = () => screen.getByRole("button", { name: "测试连接" });

async function fillErp({
  order = " KV/1 ",
  url = "https://erp.example/shop/",
  token = TOKEN,
} = {}) {
  const type = (placeholder: string, value: string) =>
    fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
  type("例如 KV-2026-0418", order);
  await userEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
  type("https://erp.example.com", url);
  type("由 ERP 管理员生成", token);
}

describe("测试连接", () => {
  it("shows the order and the package found, asking with the typed address and token only", async () => {
    showSetup();
    await fillErp();
    await userEvent.click(testButton());
    await waitFor(() =>
      expect(screen.getByText("已连接 · 订单 KV/1 · 套餐 30 张")).not.toHaveAttribute(
        "role",
        "alert",
      ),
    );
    expect(sent).toEqual([
      {
        url: "https://erp.example/shop/api/orders/KV%2F1/selection-context",
        authorization: `Bearer ${TOKEN}`,
      },
    ]);
    // Nothing is stored by a test: the token reaches the keychain only when preparing.
    // The test asks nothing of the backend: only the screen's own questions were asked.
    expect(host.commandNames()).toEqual([
      "load_latest_resumable_session",
      "load_preview_cache_status",
      "describe_erp_device_tokens",
    ]);
  });

  it.each<[string, () => Response, string]>([
    [
      "an ERP without a package count",
      () => json(200, { order: { id: "erp-1" } }),
      "已连接 · 订单 KV/1",
    ],
    [
      "the network unreachable",
      () => {
        throw new TypeError("fetch failed");
      },
      "无法连接 ERP：网络不通或服务地址有误",
    ],
    [
      "a refused token",
      () => json(401, { code: "DEVICE_AUTH_REQUIRED" }),
      "ERP 拒绝了设备令牌，请核对令牌",
    ],
    ["an unknown order", () => json(404, { code: "ORDER_NOT_FOUND" }), "ERP 中找不到订单 KV/1"],
    [
      "a web server without the ERP's API",
      () => new Response("<h1>Not Found</h1>", { status: 404 }),
      "该地址没有 ERP 接口，请核对服务地址",
    ],
    [
      "a captive portal's page",
      () => new Response("<html>Welcome</html>", { status: 200 }),
      "该地址的回答不是 ERP 的，请核对服务地址（店内网络可能需要先登录）",
    ],
    ["an ERP fault", () => json(503, {}), "ERP 暂时不可用（HTTP 503），请稍后再试"],
    [
      "another refusal",
      () => json(403, { code: "DEVICE_DISABLED" }),
      "ERP 拒绝了连接测试（HTTP 403）",
    ],
  ])("%s is said in words", async (_, erpAnswer, text) => {
    answer = erpAnswer;
    showSetup();
    await fillErp();
    await userEvent.click(testButton());
    await waitFor(() => expect(screen.getByText(text)).toBeInTheDocument());
    expect(screen.getByText(text).getAttribute("role")).toBe(
      text.startsWith("已连接") ? null : "alert",
    );
  });

  it.each([
    ["no order number", { order: "" }],
    ["an address that is not http(s)", { url: "ftp://erp.example" }],
    ["a token of 23 characters", { token: "t".repeat(23) }],
  ])("waits for the values it needs: %s", async (_, values) => {
    showSetup();
    await fillErp(values);
    expect(testButton()).toBeDisabled();
  });

  it("clears a result once the values it was asked with change", async () => {
    showSetup();
    await fillErp();
    await userEvent.click(testButton());
    await waitFor(() => expect(screen.getByText(/^已连接/)).toBeInTheDocument());
    fireEvent.change(screen.getByPlaceholderText("由 ERP 管理员生成"), {
      target: { value: `${TOKEN}x` },
    });
    expect(screen.queryByText(/^已连接/)).toBeNull();
  });

  it("is not offered while the ERP switch is off", () => {
    showSetup();
    expect(screen.queryByRole("button", { name: "测试连接" })).toBeNull();
  });

  it.each([
    ["an empty package field takes the ERP's count", "", "30", false],
    ["the same typed count needs no word", "30", "30", false],
    ["a different typed count stays, with the ERP's beside it", "20", "20", true],
  ])("%s", async (_, typed, kept, hinted) => {
    showSetup();
    const packageField = screen.getByPlaceholderText("可选，套餐包含的精修张数");
    fireEvent.change(packageField, { target: { value: typed } });
    await fillErp();
    await userEvent.click(testButton());
    await waitFor(() => expect(screen.getByText(/^已连接/)).toBeInTheDocument());
    expect(packageField).toHaveValue(kept);
    expect(screen.queryByText("ERP 套餐为 30 张") !== null).toBe(hinted);
    if (hinted) {
      await userEvent.click(screen.getByRole("button", { name: "改用 ERP 套餐" }));
      expect(packageField).toHaveValue("30");
      expect(screen.queryByText("ERP 套餐为 30 张")).toBeNull();
    }
  });
});
