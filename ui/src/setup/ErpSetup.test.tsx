// The ERP at setup: the device token already in the credential store, offered by its last four
// characters instead of being typed again (the token itself stays in the store), and the package
// count the ERP's order carries, learned by the preparation.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  ERP_ADDRESS_KEY,
  setupServices,
  type NewLocalSession,
  type SetupServices,
  type StoredDeviceToken,
} from "../bridge";
import { commandFailure, installFakeHost, type FakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import { checkErpConnection } from "../erp/connectionCheck";
import type { Fetcher } from "../erp/ErpClient";
import { PACKAGE_LOOKUP_MS } from "./erpPackage";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";

const ERP = "https://erp.example.com";
const SAVED_TOKEN = "saved-device-token-0123456789-cdef";
const NEW_TOKEN = "n".repeat(24);
const SERVICES: SetupServices = { ...setupServices };
delete SERVICES.previewCacheStatus;

let host: FakeHost;
let stored: StoredDeviceToken[] | (() => never);
let sent: string[];
let erpAnswer: () => Response | Promise<Response>;

const fetcher: Fetcher = async (_url, init) => {
  sent.push((init.headers as Record<string, string>).Authorization!);
  return erpAnswer();
};
const withPackage = (photoCount: number) => () =>
  Response.json({ order: { id: "erp-1" }, package: { photoCount } });

beforeEach(() => {
  stored = [{ erpBaseUrl: ERP, lastFour: "cdef" }];
  sent = [];
  erpAnswer = () => Response.json({ order: { id: "erp-1" } });
  localStorage.setItem(ERP_ADDRESS_KEY, `${ERP}/`);
  host = installFakeHost({
    openDialog: () => "/photos/KV-1",
    commands: {
      load_latest_resumable_session: () => null,
      describe_erp_device_tokens: () => (typeof stored === "function" ? stored() : stored),
      load_erp_device_token: () => SAVED_TOKEN,
      set_admin_password: () => null,
      store_erp_device_token: () => null,
      scan_photo_folder: () =>
        makePhotos(2).map((photo) => ({ ...photo, relativePath: photo.displayName })),
      create_local_session: (args) =>
        makeSnapshot({ sessionId: (args.input as NewLocalSession).id }),
      prepare_session_cache: (args) => {
        const { sessionId } = args.input as { sessionId: string };
        return { ...makeCache(makeSnapshot({ sessionId })), sessionId };
      },
      verify_cache_manifest: () => ({ ready: true, code: "CACHE_READY" }),
    },
  });
});

async function showSetup() {
  const onReady = vi.fn<(selection: ReadySelection) => void>();
  render(
    <SetupScreen
      onReady={onReady}
      viewport={{ width: 1440, height: 900 }}
      services={SERVICES}
      checkErpConnection={(input) => checkErpConnection(input, fetcher)}
    />,
  );
  await act(async () => {}); // the screen's own questions
  return onReady;
}

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function fillOrder(packageCount = "") {
  type("订单编号", "KV-1");
  type("套餐张数", packageCount);
  type("管理员密码", "secret1");
  fireEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
  fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
  await screen.findByText("/photos/KV-1");
}

const submit = () => fireEvent.click(screen.getByRole("button", { name: "生成高速预览" }));
const createdWith = () =>
  host.calls.find((call) => call.command === "create_local_session")?.args.input as
    NewLocalSession | undefined;
const tokenField = () => screen.queryByLabelText("设备令牌");

describe("a saved device token", () => {
  it("is offered by its last four characters and prepares without storing a token", async () => {
    const onReady = await showSetup();
    await fillOrder();
    expect(screen.getByText("使用已保存的设备令牌 ···· cdef")).toBeInTheDocument();
    expect(tokenField()).toBeNull();

    // The connection test sends the stored token, read for this ERP only.
    fireEvent.click(screen.getByRole("button", { name: "测试连接" }));
    await screen.findByText("已连接 · 订单 KV-1");
    expect(sent).toEqual([`Bearer ${SAVED_TOKEN}`]);
    expect(host.calls.find((call) => call.command === "load_erp_device_token")!.args).toEqual({
      erpBaseUrl: ERP,
    });

    submit();
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(host.commandNames()).not.toContain("store_erp_device_token");
    const created = host.calls.find((call) => call.command === "create_local_session")!;
    expect((created.args.input as NewLocalSession).erpBaseUrl).toBe(ERP);
    expect(onReady.mock.calls[0]![0].erpBaseUrl).toBe(ERP);
    // Neither the page nor its storage ever held the token.
    expect(document.body.innerHTML).not.toContain(SAVED_TOKEN);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SAVED_TOKEN);
  });

  it("gives way to a typed one with 更换令牌, which is then stored for this ERP", async () => {
    const onReady = await showSetup();
    await fillOrder();
    fireEvent.click(screen.getByRole("button", { name: "更换令牌" }));
    const submitButton = screen.getByRole("button", { name: "生成高速预览" });
    expect(submitButton).toBeDisabled();

    // Staff may go back to the saved one before typing anything.
    fireEvent.click(screen.getByRole("button", { name: "仍用已保存的令牌" }));
    expect(submitButton).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "更换令牌" }));

    fireEvent.change(tokenField()!, { target: { value: NEW_TOKEN } });
    submit();
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    const store = host.calls.find((call) => call.command === "store_erp_device_token")!;
    expect(store.args).toEqual({ token: NEW_TOKEN, erpBaseUrl: ERP });
  });

  it.each<[string, StoredDeviceToken[] | (() => never)]>([
    ["a token saved for another ERP", [{ erpBaseUrl: "https://other.example", lastFour: "0000" }]],
    ["a token saved before addresses were kept", [{ erpBaseUrl: null, lastFour: "0000" }]],
    ["no token at all", []],
    [
      "a store that cannot say",
      () => {
        throw commandFailure("CREDENTIAL_STORE_ERROR");
      },
    ],
  ])("is not offered for %s: the token is typed", async (_, tokens) => {
    stored = tokens;
    await showSetup();
    await fillOrder();
    expect(tokenField()).toBeInTheDocument();
    expect(screen.queryByText(/使用已保存的设备令牌/)).toBeNull();
    expect(screen.getByRole("button", { name: "生成高速预览" })).toBeDisabled();
  });

  it("follows the typed address: another ERP needs its own token", async () => {
    await showSetup();
    await fillOrder();
    fireEvent.change(screen.getByLabelText("ERP 服务地址"), {
      target: { value: "https://other.example" },
    });
    expect(tokenField()).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("ERP 服务地址"), { target: { value: `${ERP}//` } });
    expect(screen.getByText("使用已保存的设备令牌 ···· cdef")).toBeInTheDocument();
  });
});

describe("the ERP's package count at preparation", () => {
  it.each<[string, string, (() => Response | Promise<Response>) | undefined, number | undefined]>([
    ["an empty field takes the ERP's count", "", withPackage(30), 30],
    ["the same typed count goes on", "30", withPackage(30), 30],
    ["an ERP without a package count keeps the typed one", "20", undefined, 20],
    [
      "an ERP that refuses the token keeps the typed one",
      "20",
      () => Response.json({}, { status: 401 }),
      20,
    ],
    [
      "an ERP that cannot be reached keeps the typed one",
      "",
      () => Promise.reject(new TypeError("fetch failed")),
      undefined,
    ],
  ])("%s", async (_, typed, answer, target) => {
    if (answer) erpAnswer = answer;
    const onReady = await showSetup();
    await fillOrder(typed);
    submit();
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(createdWith()?.targetCount).toBe(target);
    expect(onReady.mock.calls[0]![0].targetCount).toBe(target);
    expect(sent).toHaveLength(1);
  });

  it.each([
    ["keeps the typed count when staff submit again", false, 20],
    ["takes the ERP's count when staff choose it", true, 30],
  ])(
    "stops before anything is made at a different typed count, then %s",
    async (_, useErp, target) => {
      erpAnswer = withPackage(30);
      const onReady = await showSetup();
      await fillOrder("20");
      submit();
      await screen.findByText("ERP 套餐为 30 张");
      expect(screen.getByRole("status")).toHaveTextContent(
        "套餐张数与 ERP 不同：请确认套餐张数后再生成高速预览",
      );
      expect(host.commandNames()).not.toContain("scan_photo_folder");
      expect(screen.getByLabelText("套餐张数")).toHaveValue("20");

      if (useErp) fireEvent.click(screen.getByRole("button", { name: "改用 ERP 套餐" }));
      submit();
      await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
      expect(createdWith()?.targetCount).toBe(target);
    },
  );

  it("forgets the ERP's count once the order number changes", async () => {
    erpAnswer = withPackage(30);
    await showSetup();
    await fillOrder("20");
    submit();
    await screen.findByText("ERP 套餐为 30 张");
    type("订单编号", "KV-2");
    expect(screen.queryByText("ERP 套餐为 30 张")).toBeNull();
  });

  it("goes on with the typed count when the ERP does not answer in time", async () => {
    erpAnswer = () => new Promise<Response>(() => {});
    const onReady = await showSetup();
    await fillOrder("20");
    vi.useFakeTimers();
    try {
      submit();
      await act(() => vi.advanceTimersByTimeAsync(PACKAGE_LOOKUP_MS - 1));
      expect(host.commandNames()).not.toContain("scan_photo_folder");
      await act(() => vi.advanceTimersByTimeAsync(1));
    } finally {
      vi.useRealTimers();
    }
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(createdWith()?.targetCount).toBe(20);
  });
});
