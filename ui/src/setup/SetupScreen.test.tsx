import { cleanup, act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ERP_CONNECTIONS_KEY,
  PACKAGE_TARGETS_KEY,
  saveErpConnection,
  savePackageTarget,
  type LocalSessionSnapshot,
  type NewLocalSession,
  type ScannedPhoto,
  type SessionCache,
  setupServices,
  type SetupServices,
} from "../bridge";
import {
  commandFailure,
  installFakeHost,
  type CommandHandler,
  type FakeHost,
} from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";

/** The commands asked here are the workflow's; the disk line and saved tokens have their own tests. */
const WITHOUT_DISK_LINE: SetupServices = { ...setupServices };
delete WITHOUT_DISK_LINE.previewCacheStatus;
delete WITHOUT_DISK_LINE.savedDeviceTokens;

const FOLDER = "/Volumes/NAS/KV-2026-0418";
const CACHE_ROOT = "/home/kiosk/.cache/com.kavri.select";
const VIEWPORT = { width: 2880, height: 1800 };
const TOKEN = "t".repeat(24);

function scannedPhotos(count: number): ScannedPhoto[] {
  return makePhotos(count).map(({ photoKey, sequenceNumber, displayName }) => ({
    photoKey,
    sequenceNumber,
    displayName,
    relativePath: displayName,
    width: 6000,
    height: 4000,
    byteLength: 12_000_000,
    modifiedAtMillis: 1_776_000_000_000,
    orientation: 1,
  }));
}

function snapshotFromInput(input: NewLocalSession): LocalSessionSnapshot {
  return makeSnapshot({
    sessionId: input.id,
    orderId: input.orderId,
    photos: input.photos.map((photo) => ({ ...photo, state: "kept", note: "" })),
  });
}

function cacheFor(sessionId: string, ready = true): SessionCache {
  return { ...makeCache(makeSnapshot({ sessionId }), ready), sessionId };
}

/** The commands of a preparation of three photos that succeeds. */
const PREPARATION_ANSWERS: Record<string, CommandHandler> = {
  set_admin_password: () => null,
  store_erp_device_token: () => null,
  scan_photo_folder: () => scannedPhotos(3),
  create_local_session: (args) => snapshotFromInput(args.input as NewLocalSession),
  prepare_session_cache: (args) => cacheFor((args.input as { sessionId: string }).sessionId),
  verify_cache_manifest: () => ({ ready: true, code: "CACHE_READY" }),
};

/** A backend that prepares three photos successfully; handlers can be replaced per test. */
function backend(overrides: Record<string, CommandHandler> = {}): FakeHost {
  return installFakeHost({
    appCacheDir: CACHE_ROOT,
    openDialog: () => FOLDER,
    commands: {
      load_latest_resumable_session: () => null,
      ...PREPARATION_ANSWERS,
      load_session_cache: (args) => cacheFor(args.sessionId as string),
      ...overrides,
    },
  });
}

/** The ERP's package count has its own tests: here the ERP never answers its question. */
const noErpAnswer = () => Promise.reject(new TypeError("fetch failed"));

function renderSetup() {
  const onReady = vi.fn<(selection: ReadySelection) => void>();
  render(
    <SetupScreen
      onReady={onReady}
      viewport={VIEWPORT}
      services={WITHOUT_DISK_LINE}
      checkErpConnection={noErpAnswer}
    />,
  );
  return onReady;
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const submitButton = () => screen.getByRole("button", { name: /生成高速预览|正在准备…/ });
const statusLine = () => screen.getByRole("status");

interface FormInput {
  order?: string;
  password?: string;
  erp?: { url: string; token: string };
  packageCount?: string;
  folder?: boolean;
}

async function fillForm({
  order = "  KV-2026-0418 ",
  password = "secret1",
  erp,
  packageCount,
  folder = true,
}: FormInput = {}) {
  type("订单编号", order);
  type("管理员密码", password);
  if (packageCount !== undefined) type("套餐张数", packageCount);
  if (erp) {
    fireEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
    type("ERP 服务地址", erp.url);
    type("设备令牌", erp.token);
  }
  if (folder) {
    fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
    await screen.findByText(FOLDER);
  } else {
    await act(async () => {}); // let the resume question settle
  }
}

describe("SetupScreen preparation", () => {
  it("runs every step in order and hands over the prepared selection", async () => {
    // Each command waits until the test has seen the status shown for it.
    const host = backend();
    const held = new Map<string, () => void>();
    const { prepare_session_cache: _plain, ...answers } = PREPARATION_ANSWERS;
    // The previews are made in the background; this progress finds them done.
    answers.start_session_cache = () => null;
    answers.session_cache_progress = (args) => {
      const cache = cacheFor(args.sessionId as string);
      const { readiness } = cache;
      return { running: false, readyCount: 3, total: 3, photos: cache.photos, readiness };
    };
    for (const [command, answer] of Object.entries(answers)) {
      host.handle(
        command,
        (args) => new Promise((resolve) => held.set(command, () => resolve(answer(args)))),
      );
    }

    const onReady = renderSetup();
    await fillForm({
      erp: { url: "HTTPS://ERP.Example.com/", token: TOKEN },
      packageCount: " 30 ",
    });
    expect(statusLine()).toHaveTextContent("文件夹已选择，可以生成高速预览");
    fireEvent.click(submitButton());

    const steps: [string, string][] = [
      ["set_admin_password", "正在保护管理员入口…"],
      ["store_erp_device_token", "正在保存 ERP 设备凭据…"],
      ["scan_photo_folder", "正在读取 JPG 编号…"],
      ["create_local_session", "正在读取 JPG 编号…"],
      ["start_session_cache", "正在准备 3 张高速预览…"],
      ["session_cache_progress", "正在准备 3 张高速预览…"],
    ];
    for (const [command, status] of steps) {
      await waitFor(() => {
        expect(held.has(command)).toBe(true);
        expect(statusLine()).toHaveTextContent(status);
      });
      expect(submitButton()).toHaveTextContent("正在准备…");
      expect(submitButton()).toBeDisabled();
      if (command === "session_cache_progress") {
        const sessionId = host.calls.at(-1)!.args.sessionId as string;
        act(() => {
          host.emit("cache://progress", { sessionId, completed: 2, total: 3 });
          host.emit("cache://progress", { sessionId: "other", completed: 3, total: 9 });
        });
        const bar = screen.getByRole("progressbar", { name: "高速预览生成进度" });
        expect(bar).toHaveAttribute("aria-valuenow", "2");
        expect(bar).toHaveAttribute("aria-valuemax", "3");
      }
      held.get(command)!();
    }

    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(statusLine()).toHaveTextContent("缓存校验完成");
    expect(field("管理员密码").value).toBe("");
    expect(host.listenerCount("cache://progress")).toBe(0);
    expect(host.commandNames()).toEqual([
      "load_latest_resumable_session",
      ...steps.map((s) => s[0]),
    ]);

    const [passwordCall, tokenCall, scanCall, createCall, startCall, progressCall] =
      host.calls.slice(1);
    expect(passwordCall!.args).toEqual({ password: "secret1" });
    expect(tokenCall!.args).toEqual({ token: TOKEN, erpBaseUrl: "https://erp.example.com" });
    const sessionId = (scanCall!.args.input as { sessionId: string }).sessionId;
    expect(sessionId).toMatch(/^[0-9a-f-]{36}$/);
    expect(scanCall!.args).toEqual({ input: { sessionId, folderPath: FOLDER } });
    const created = createCall!.args.input as NewLocalSession;
    expect(created).toEqual({
      id: sessionId,
      orderId: "KV-2026-0418",
      createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      photos: makePhotos(3).map(({ photoKey, sequenceNumber, displayName }) => ({
        photoKey,
        sequenceNumber,
        displayName,
      })),
      folderPath: FOLDER,
      // Kept with the session from its creation, before anything can fail.
      targetCount: 30,
      erpBaseUrl: "https://erp.example.com",
    });
    expect(startCall!.args).toEqual({
      input: { sessionId, folderPath: FOLDER, cacheRoot: CACHE_ROOT, displayPixels: VIEWPORT },
    });
    expect(progressCall!.args).toEqual({ sessionId, since: 0 });

    const selection = onReady.mock.calls[0]![0];
    expect(selection.session.sessionId).toBe(sessionId);
    expect(selection.session.orderId).toBe("KV-2026-0418");
    expect(selection.cache.sessionId).toBe(sessionId);
    expect(selection.repository.sessionId).toBe(sessionId);
    expect(selection.erpBaseUrl).toBe("https://erp.example.com");
    expect(selection.targetCount).toBe(30);
    // The store keeps both with the session; the page's own memories are not written.
    expect(localStorage.getItem(ERP_CONNECTIONS_KEY)).toBeNull();
    expect(localStorage.getItem(PACKAGE_TARGETS_KEY)).toBeNull();

    // The next order's setup offers the device's ERP address again, but no order number.
    cleanup();
    renderSetup();
    await act(async () => {}); // let the resume question settle
    fireEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
    expect(field("ERP 服务地址").value).toBe("https://erp.example.com");
    expect(field("订单编号").value).toBe("");
    // Its folder dialog opens beside the last order's folder.
    fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
    await screen.findByText(FOLDER);
    expect(host.openDialogCalls.map((options) => options.defaultPath)).toEqual([undefined, FOLDER]);
  });

  it("without ERP stores no token, remembers no URL and hands over no ERP base URL", async () => {
    const host = backend();
    const onReady = renderSetup();
    fireEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
    type("设备令牌", "short");
    fireEvent.click(screen.getByRole("checkbox", { name: "连接 ERP 自动回传" }));
    expect(screen.queryByLabelText("设备令牌")).toBeNull();
    await fillForm();
    fireEvent.click(submitButton());
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(host.commandNames()).not.toContain("store_erp_device_token");
    expect(localStorage.getItem(ERP_CONNECTIONS_KEY)).toBeNull();
    expect(localStorage.getItem(PACKAGE_TARGETS_KEY)).toBeNull();
    const selection = onReady.mock.calls[0]![0];
    expect(selection).not.toHaveProperty("erpBaseUrl");
    expect(selection).not.toHaveProperty("targetCount");
  });

  const commandFails = () => {
    throw commandFailure("DATABASE_ERROR", "database operation failed: disk I/O error");
  };

  it.each<[string, Record<string, CommandHandler>, string, { cacheRootFails?: boolean }?]>([
    ["an empty folder", { scan_photo_folder: () => [] }, "该文件夹中没有 JPG 或 JPEG 照片"],
    [
      "a cache that does not verify",
      { verify_cache_manifest: () => ({ ready: false, code: "CACHE_INTEGRITY_FAILED" }) },
      "高速预览校验失败，请重新准备",
    ],
    [
      "a prepared cache that reports not ready",
      {
        prepare_session_cache: (args) =>
          cacheFor((args.input as { sessionId: string }).sessionId, false),
      },
      "高速预览校验失败，请重新准备",
    ],
    ["a failing password command", { set_admin_password: commandFails }, "准备选片失败"],
    ["a failing token command", { store_erp_device_token: commandFails }, "准备选片失败"],
    ["a failing scan", { scan_photo_folder: commandFails }, "准备选片失败"],
    ["a failing session creation", { create_local_session: commandFails }, "准备选片失败"],
    ["a failing preparation", { prepare_session_cache: commandFails }, "准备选片失败"],
    [
      "a photo modified during preparation",
      {
        prepare_session_cache: () => {
          throw commandFailure(
            "FILESYSTEM_ERROR",
            "filesystem operation failed: PHOTO_CHANGED_DURING_PREPARATION (photo: a/IMG_1.jpg)",
          );
        },
      },
      "照片在准备过程中被修改: a/IMG_1.jpg",
    ],
    [
      "another file failure during preparation",
      {
        prepare_session_cache: () => {
          throw commandFailure(
            "FILESYSTEM_ERROR",
            "filesystem operation failed: No space left on device (photo: a/IMG_1.jpg)",
          );
        },
      },
      "准备选片失败",
    ],
    ["a failing verification", { verify_cache_manifest: commandFails }, "准备选片失败"],
    [
      "an argument rejection in plain text",
      {
        scan_photo_folder: () => {
          throw "missing field `folderPath` for scan_photo_folder";
        },
      },
      "准备选片失败",
    ],
    ["a failing cache root", {}, "准备选片失败", { cacheRootFails: true }],
  ])("ends %s with its error line", async (_, overrides, errorText, options) => {
    const host = backend(overrides);
    if (options?.cacheRootFails) host.appCacheDir = () => Promise.reject(commandFailure("X"));
    const onReady = renderSetup();
    await fillForm({ erp: { url: "https://erp.example.com", token: TOKEN } });
    fireEvent.click(submitButton());

    expect(await screen.findByRole("alert")).toHaveTextContent(errorText);
    expect(statusLine()).toHaveTextContent("尚未进入客户模式");
    expect(onReady).not.toHaveBeenCalled();
    expect(localStorage.getItem(ERP_CONNECTIONS_KEY)).toBeNull();
    expect(field("管理员密码").value).toBe("secret1");
    expect(field("订单编号").value).toBe("  KV-2026-0418 ");
    await waitFor(() => expect(submitButton()).toHaveTextContent("生成高速预览"));
    expect(submitButton()).toBeEnabled();
    if (errorText === "该文件夹中没有 JPG 或 JPEG 照片") {
      expect(host.commandNames()).not.toContain("create_local_session");
    }
    // The host reads the whole cache back before the preparation ends: the page never waits on
    // that reading in a command of its own.
    expect(host.commandNames()).not.toContain("verify_cache_manifest");
  });

  it("clears an earlier error when a new attempt starts", async () => {
    let scans = 0;
    backend({ scan_photo_folder: () => (scans++ === 0 ? [] : scannedPhotos(2)) });
    const onReady = renderSetup();
    await fillForm();
    fireEvent.click(submitButton());
    await screen.findByRole("alert");
    fireEvent.click(submitButton());
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("SetupScreen and the system keyring", () => {
  /** A credential store whose call blocks, as one does while the keyring shows its dialog. */
  function blockingTokenStore() {
    let settle: { resolve: () => void; reject: (failure: unknown) => void } | undefined;
    const host = backend({
      store_erp_device_token: () =>
        new Promise<null>((resolve, reject) => {
          settle = { resolve: () => resolve(null), reject };
        }),
    });
    return { host, settle: () => settle! };
  }

  // Lets the page's promises and timers run for `ms` of fake time.
  const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  async function startPreparationWithFakeTimers() {
    const onReady = renderSetup();
    await fillForm({ erp: { url: "https://erp.example.com", token: TOKEN } });
    vi.useFakeTimers();
    fireEvent.click(submitButton());
    await elapse(0);
    return onReady;
  }

  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks staff to answer the keyring's dialog while the store waits longer than a second", async () => {
    const { host, settle } = blockingTokenStore();
    const onReady = await startPreparationWithFakeTimers();
    expect(host.commandNames()).toContain("store_erp_device_token");
    expect(statusLine()).toHaveTextContent("正在保存 ERP 设备凭据…");
    await elapse(999);
    expect(statusLine()).toHaveTextContent("正在保存 ERP 设备凭据…");
    await elapse(1);
    expect(statusLine()).toHaveTextContent("请在系统钥匙串对话框中完成解锁");

    // Once the keyring answers, the preparation goes on as usual.
    settle().resolve();
    await elapse(0);
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(statusLine()).toHaveTextContent("缓存校验完成");
  });

  it("never shows the keyring hint when the store answers at once", async () => {
    const host = backend();
    await startPreparationWithFakeTimers();
    await elapse(5000);
    expect(host.commandNames()).toContain("session_cache_progress");
    expect(statusLine()).toHaveTextContent("缓存校验完成");
  });

  it.each([
    [
      "a dismissed keyring dialog shows the store's own text",
      "credential store operation failed: Prompt was dismissed",
      "准备选片失败：Prompt was dismissed",
    ],
    [
      "a locked collection shows the store's own text",
      "credential store operation failed: Cannot create an item in a locked collection",
      "准备选片失败：Cannot create an item in a locked collection",
    ],
    [
      "a machine code stays behind the plain text",
      "credential store operation failed: DEVICE_TOKEN_INVALID",
      "准备选片失败",
    ],
  ])("%s", async (_, message, errorText) => {
    const { host, settle } = blockingTokenStore();
    await startPreparationWithFakeTimers();
    await elapse(1500);
    expect(statusLine()).toHaveTextContent("请在系统钥匙串对话框中完成解锁");

    settle().reject(commandFailure("CREDENTIAL_STORE_ERROR", message));
    await elapse(0);
    expect(screen.getByRole("alert").textContent).toBe(errorText);
    expect(statusLine()).toHaveTextContent("尚未进入客户模式");
    expect(host.commandNames()).not.toContain("scan_photo_folder");
    expect(submitButton()).toBeEnabled();
  });
});

describe("SetupScreen submit conditions", () => {
  it.each<[string, FormInput, boolean]>([
    ["a complete local form", {}, true],
    ["an order number of spaces", { order: "   " }, false],
    ["no folder", { folder: false }, false],
    ["a password of exactly 6", { password: "123456" }, true],
    ["a password of 5", { password: "12345" }, false],
    ["a password of 6 spaces (untrimmed)", { password: "      " }, true],
    ["a password of 3 astral characters (6 UTF-16 units)", { password: "😀😀😀" }, true],
    [
      "ERP with a valid URL and a 24-unit token",
      { erp: { url: "https://erp.test/", token: TOKEN } },
      true,
    ],
    [
      "ERP with a 23-unit token",
      { erp: { url: "https://erp.test", token: "t".repeat(23) } },
      false,
    ],
    [
      "ERP with 12 astral characters as token",
      { erp: { url: "https://erp.test", token: "🔑".repeat(12) } },
      true,
    ],
    ["ERP with an ftp URL", { erp: { url: "ftp://erp.test", token: TOKEN } }, false],
    ["ERP with a relative URL", { erp: { url: "erp.test", token: TOKEN } }, false],
    [
      "ERP with credentials in the URL",
      { erp: { url: "https://a:b@erp.test", token: TOKEN } },
      true,
    ],
    ["a package count of 30", { packageCount: "30" }, true],
    ["a package count of 0", { packageCount: "0" }, false],
    ["a package count that is not a number", { packageCount: "三十" }, false],
    ["a fractional package count", { packageCount: "2.5" }, false],
  ])("%s → enabled %s", async (_, input, enabled) => {
    const host = backend();
    renderSetup();
    await fillForm(input);
    if (enabled) expect(submitButton()).toBeEnabled();
    else {
      expect(submitButton()).toBeDisabled();
      // Submitting anyway (Enter in a field) does nothing.
      fireEvent.submit(submitButton().closest("form")!);
      expect(host.commandNames()).toEqual(["load_latest_resumable_session"]);
    }
  });

  it("leaves the folder as it was when the dialog is cancelled", async () => {
    const host = backend();
    host.openDialog = async () => null;
    renderSetup();
    fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
    await act(async () => {});
    expect(screen.getByText("支持店内电脑或 NAS")).toHaveClass("folder-path");
    expect(statusLine()).toHaveTextContent("等待选择订单照片");
  });
});

describe("SetupScreen resume", () => {
  const resumable = makeSnapshot({
    sessionId: "b1c2d3e4-0000-4000-8000-000000000001",
    orderId: "KV-2026-0417",
    photos: makePhotos(12).map((photo, index) =>
      index < 2 ? { ...photo, state: "hidden" } : photo,
    ),
  });

  it("offers the last unfinished selection and resumes without rescanning", async () => {
    saveErpConnection(resumable.sessionId, "https://erp.example.com/");
    savePackageTarget(resumable.sessionId, 10);
    const host = backend({
      load_latest_resumable_session: () => resumable,
      load_session_cache: () => makeCache(resumable),
    });
    const onReady = renderSetup();
    const card = await screen.findByRole("region", { name: "上次未完成选片" });
    expect(card).toHaveClass("resume-card");
    expect(card).toHaveTextContent("继续上次选片");
    expect(card).toHaveTextContent("KV-2026-0417 · 12 张 · 已跳过 2 张");

    fireEvent.click(screen.getByRole("button", { name: "继续上次选片" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    // Without an answer about the session's folder the card still resumes.
    expect(host.commandNames()).toEqual([
      "load_latest_resumable_session",
      "load_session_source",
      "start_cache_verification",
      "session_cache_progress",
    ]);
    expect(host.calls[2]!.args).toEqual({
      sessionId: resumable.sessionId,
      cacheRoot: CACHE_ROOT,
      firstPhotoKey: resumable.photos[0]!.photoKey,
    });
    const selection = onReady.mock.calls[0]![0];
    expect(selection.session).toEqual(resumable);
    expect(selection.cache.sessionId).toBe(resumable.sessionId);
    expect(selection.repository.sessionId).toBe(resumable.sessionId);
    expect(selection.erpBaseUrl).toBe("https://erp.example.com");
    expect(selection.targetCount).toBe(10);
  });

  it("resumes without ERP when the connection memory has no URL for the session", async () => {
    backend({
      load_latest_resumable_session: () => resumable,
      load_session_cache: () => makeCache(resumable),
    });
    const onReady = renderSetup();
    fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(onReady.mock.calls[0]![0]).not.toHaveProperty("erpBaseUrl");
  });

  it.each<[string, CommandHandler, string]>([
    [
      "an incomplete cache",
      (args) => cacheFor(args.sessionId as string, false),
      "上次预览缓存不完整，请重新选择原片文件夹",
    ],
    [
      "a failing cache load",
      () => {
        throw commandFailure("FILESYSTEM_ERROR", "filesystem operation failed: No such file");
      },
      "恢复上次选片失败",
    ],
  ])("reports %s and stays on the screen", async (_, loadCache, errorText) => {
    backend({ load_latest_resumable_session: () => resumable, load_session_cache: loadCache });
    const onReady = renderSetup();
    fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(errorText);
    expect(statusLine()).toHaveTextContent("可以新建选片任务");
    expect(onReady).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByRole("button", { name: "继续上次选片" })).toBeEnabled());
  });

  it.each<[string, CommandHandler]>([
    ["no resumable session", () => null],
    [
      "a failing question",
      () => {
        throw commandFailure("DATABASE_ERROR");
      },
    ],
  ])("shows no card for %s", async (_, latest) => {
    const host = backend({ load_latest_resumable_session: latest });
    renderSetup();
    await waitFor(() => expect(host.commandNames()).toEqual(["load_latest_resumable_session"]));
    await act(async () => {});
    expect(screen.queryByRole("region", { name: "上次未完成选片" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(statusLine()).toHaveTextContent("等待选择订单照片");
  });
});
