// The ways out of a failed or interrupted preparation: a damaged photo left
// out, previews made again from the session's own folder, a session given up.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  saveViewerPosition,
  type LocalSessionSnapshot,
  type NewLocalSession,
  type ScannedPhoto,
  type SessionSource,
  setupServices,
  type SetupServices,
} from "../bridge";
import { commandFailure, installFakeHost, type CommandHandler } from "../bridge/fakeHost";
import { makeCache, makeCacheManifest, makePhotos, makeSnapshot } from "../bridge/fixtures";
import { damagedPhotoPath } from "./failures";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";
import { formatActivityTime } from "./texts";

/** The commands asked here are the workflow's; the disk line is tested on its own. */
const WITHOUT_DISK_LINE: SetupServices = { ...setupServices };
delete WITHOUT_DISK_LINE.previewCacheStatus;

const FOLDER = "/srv/nas/KV-2026-0418";
const CACHE_ROOT = "/home/kiosk/.cache/com.kavri.select";
const VIEWPORT = { width: 2880, height: 1800 };
const DAMAGED = "2024/IMG_0042.jpg";

/** Three photos below "2024/", the second one the damaged file. */
function folderPhotos(): ScannedPhoto[] {
  return makePhotos(3).map((photo, index) => ({
    photoKey: photo.photoKey,
    sequenceNumber: photo.sequenceNumber,
    displayName: index === 1 ? "IMG_0042.jpg" : photo.displayName,
    relativePath: index === 1 ? DAMAGED : `2024/${photo.displayName}`,
    width: 6000,
    height: 4000,
    byteLength: 1000,
    modifiedAtMillis: 1,
    orientation: 1,
  }));
}

/** The backend's scan: the folder's photos minus those left out. */
function scanLeavingOut(args: Record<string, unknown>): ScannedPhoto[] {
  const input = args.input as { excludedPaths?: string[] };
  return folderPhotos().filter((photo) => !input.excludedPaths?.includes(photo.relativePath));
}

function snapshotFromInput(input: NewLocalSession): LocalSessionSnapshot {
  return makeSnapshot({
    sessionId: input.id,
    orderId: input.orderId,
    photos: input.photos.map((photo) => ({ ...photo, state: "kept", note: "" })),
  });
}

const decodeFailure = (path: string) =>
  commandFailure(
    "IMAGE_DECODE_FAILED",
    `image decoding failed: Premature end of JPEG file (photo: ${path})`,
  );

function backend(commands: Record<string, CommandHandler>) {
  return installFakeHost({
    appCacheDir: CACHE_ROOT,
    openDialog: () => FOLDER,
    commands: {
      load_latest_resumable_session: () => null,
      set_admin_password: () => null,
      scan_photo_folder: scanLeavingOut,
      create_local_session: (args) => snapshotFromInput(args.input as NewLocalSession),
      prepare_session_cache: (args) => {
        const input = args.input as { sessionId: string };
        return { ...makeCache(makeSnapshot()), sessionId: input.sessionId };
      },
      verify_cache_manifest: () => ({ ready: true, code: "CACHE_READY" }),
      abandon_session: () => null,
      ...commands,
    },
  });
}

function renderSetup() {
  const onReady = vi.fn<(selection: ReadySelection) => void>();
  render(<SetupScreen onReady={onReady} viewport={VIEWPORT} services={WITHOUT_DISK_LINE} />);
  return onReady;
}

async function fillAndSubmit() {
  fireEvent.change(screen.getByLabelText("订单编号"), { target: { value: "KV-2026-0418" } });
  fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "secret1" } });
  fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
  await screen.findByText(FOLDER);
  fireEvent.click(screen.getByRole("button", { name: "生成高速预览" }));
}

const inputsOf = (host: ReturnType<typeof backend>, command: string) =>
  host.calls.filter((call) => call.command === command).map((call) => call.args.input);

describe("a damaged photo", { timeout: 30000 }, () => {
  it.each<[string, Record<string, CommandHandler>]>([
    [
      "found by the preview rendering",
      {
        prepare_session_cache: (args) => {
          const input = args.input as { sessionId: string; excludedPaths?: string[] };
          if (!input.excludedPaths?.includes(DAMAGED)) throw decodeFailure(DAMAGED);
          return { ...makeCache(makeSnapshot()), sessionId: input.sessionId };
        },
      },
    ],
    [
      "found by the scan",
      {
        scan_photo_folder: (args) => {
          const input = args.input as { excludedPaths?: string[] };
          if (!input.excludedPaths?.includes(DAMAGED)) throw decodeFailure(DAMAGED);
          return scanLeavingOut(args);
        },
      },
    ],
  ])("%s names itself and can be left out", async (_, failing) => {
    const host = backend(failing);
    const onReady = renderSetup();
    await fillAndSubmit();

    expect(await screen.findByRole("alert")).toHaveTextContent(`无法读取照片: ${DAMAGED}`);
    expect(screen.getByRole("status")).toHaveTextContent("尚未进入客户模式");
    const firstSessions = inputsOf(host, "create_local_session") as NewLocalSession[];
    // A session made before the photo failed is given up at once, so it is never offered.
    await waitFor(() =>
      expect(host.calls.filter((call) => call.command === "abandon_session")).toEqual(
        firstSessions.map((session) => ({
          command: "abandon_session",
          args: { sessionId: session.id },
        })),
      ),
    );
    expect(onReady).not.toHaveBeenCalled();

    fireEvent.click(await screen.findByRole("button", { name: "排除此照片后继续" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(screen.getByText(`已排除 1 张无法读取的照片：${DAMAGED}`)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "排除此照片后继续" })).toBeNull();

    const created = (inputsOf(host, "create_local_session") as NewLocalSession[]).at(-1)!;
    expect(created.folderPath).toBe(FOLDER);
    expect(created.excludedPaths).toEqual([DAMAGED]);
    expect(created.photos.map((photo) => photo.displayName)).toEqual([
      "IMG_0001.jpg",
      "IMG_0003.jpg",
    ]);
    expect(firstSessions.map((session) => session.id)).not.toContain(created.id);
    expect(inputsOf(host, "scan_photo_folder").at(-1)).toMatchObject({ excludedPaths: [DAMAGED] });
    expect(inputsOf(host, "start_session_cache").at(-1)).toMatchObject({
      sessionId: created.id,
      excludedPaths: [DAMAGED],
    });
    expect(onReady.mock.calls[0]![0].excludedPaths).toEqual([DAMAGED]);
  });

  it("forgets what was left out when another folder is chosen", async () => {
    let folder = FOLDER;
    const host = backend({
      prepare_session_cache: (args) => {
        const input = args.input as { excludedPaths?: string[] };
        if (!input.excludedPaths?.includes(DAMAGED)) throw decodeFailure(DAMAGED);
        throw commandFailure("DATABASE_ERROR", "database operation failed: disk full");
      },
    });
    host.openDialog = async () => folder;
    renderSetup();
    await fillAndSubmit();
    fireEvent.click(await screen.findByRole("button", { name: "排除此照片后继续" }));
    expect(await screen.findByText("准备选片失败")).toBeInTheDocument();
    expect(screen.getByText(/已排除 1 张/)).toBeInTheDocument();

    folder = "/srv/nas/KV-2026-0419";
    fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
    await screen.findByText(folder);
    expect(screen.queryByText(/已排除/)).toBeNull();
  });
});

describe("damagedPhotoPath", { timeout: 30000 }, () => {
  const known = ["a.jpg", "2024/IMG_0042.jpg", "odd: name.jpg"];
  it.each<[string, unknown, readonly string[], string | undefined]>([
    ["a known path", decodeFailure("2024/IMG_0042.jpg"), known, "2024/IMG_0042.jpg"],
    ["a known path holding ': '", decodeFailure("odd: name.jpg"), known, "odd: name.jpg"],
    [
      "a known path holding ' (photo: '",
      decodeFailure("x (photo: a.jpg"),
      [...known, "x (photo: a.jpg"],
      "x (photo: a.jpg",
    ],
    ["a path the scan did not find", decodeFailure("b.jpg"), known, undefined],
    ["an unknown path before a scan", decodeFailure("x/Y.JPEG"), [], "x/Y.JPEG"],
    ["an absolute path", decodeFailure("/etc/x.jpg"), [], undefined],
    ["a path leaving the folder", decodeFailure("../x.jpg"), [], undefined],
    ["a text that is no photo", decodeFailure("Permission denied"), [], undefined],
    [
      "a failure of another kind",
      commandFailure("DATABASE_ERROR", "database operation failed (photo: a.jpg)"),
      known,
      undefined,
    ],
    ["a page error", new Error("image decoding failed (photo: a.jpg)"), known, undefined],
    ["a plain-text rejection", "missing field (photo: a.jpg)", known, undefined],
  ])("%s", (_, failure, paths, expected) => {
    expect(damagedPhotoPath(failure, paths)).toBe(expected);
  });
});

describe("the resume card of an interrupted preparation", { timeout: 30000 }, () => {
  const resumable = makeSnapshot({
    sessionId: "b1c2d3e4-0000-4000-8000-000000000001",
    orderId: "KV-2026-0417",
    photos: makePhotos(4),
    lastSequence: 2,
  });
  const source = (overrides: Partial<SessionSource> = {}): SessionSource => ({
    sessionId: resumable.sessionId,
    folderPath: FOLDER,
    folderFound: true,
    excludedPaths: [DAMAGED],
    lastActivityAt: "2026-04-18T10:05:00.000Z",
    abandoned: false,
    targetCount: null,
    erpBaseUrl: null,
    ...overrides,
  });
  const preparedFor = (photos = resumable.photos) => ({
    sessionId: resumable.sessionId,
    photos: photos.map((photo) => makeCacheManifest(photo.photoKey)),
    readiness: { ready: true, code: "CACHE_READY" },
  });
  const card = () => screen.findByRole("region", { name: "上次未完成选片" });

  it("shows the last activity and makes the previews again from the session's folder", async () => {
    saveViewerPosition(resumable.sessionId, resumable.photos[2]!.photoKey);
    const host = backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(),
      load_session_cache: () => {
        throw commandFailure("FILESYSTEM_ERROR", "filesystem operation failed: No such file");
      },
      prepare_session_cache: () => preparedFor(),
    });
    const onReady = renderSetup();
    expect(await card()).toHaveTextContent(
      `最后操作 ${formatActivityTime("2026-04-18T10:05:00.000Z")}`,
    );
    fireEvent.click(screen.getByRole("button", { name: "继续上次选片" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("恢复上次选片失败");

    fireEvent.click(screen.getByRole("button", { name: "重新生成预览" }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(host.calls.find((call) => call.command === "prepare_session_cache")!.args).toEqual({
      input: {
        sessionId: resumable.sessionId,
        folderPath: FOLDER,
        cacheRoot: CACHE_ROOT,
        displayPixels: VIEWPORT,
        excludedPaths: [DAMAGED],
      },
    });
    // Neither a new session nor a new password: the recorded events stay the session's own.
    for (const command of ["scan_photo_folder", "create_local_session", "set_admin_password"]) {
      expect(host.commandNames()).not.toContain(command);
    }
    const selection = onReady.mock.calls[0]![0];
    expect(selection.session).toEqual(resumable);
    expect(selection.excludedPaths).toEqual([DAMAGED]);
    expect(selection.initialPhotoKey).toBe(resumable.photos[2]!.photoKey);
  });

  it("refuses previews that no longer cover the session's photos", async () => {
    backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(),
      prepare_session_cache: () => preparedFor(resumable.photos.slice(1)),
    });
    const onReady = renderSetup();
    await card();
    fireEvent.click(await screen.findByRole("button", { name: "重新生成预览" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "原片文件夹中的照片已变化，无法重新生成预览",
    );
    expect(onReady).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<SessionSource>, string]>([
    ["a folder that is gone", { folderFound: false }, `原片文件夹已不存在：${FOLDER}`],
    [
      "a folder never recorded",
      { folderPath: null, folderFound: false },
      "未记录原片文件夹，无法重新生成预览",
    ],
  ])("says so for %s and offers no new previews", async (_, overrides, text) => {
    backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(overrides),
    });
    renderSetup();
    expect(await card()).toHaveTextContent(text);
    expect(screen.getByRole("button", { name: "重新生成预览" })).toBeDisabled();
  });

  /** The stored administrator password: a wrong one is refused, as the backend does. */
  const ADMIN_PASSWORD = "secret1";
  const verifyAdminPassword: CommandHandler = (args) => {
    if (args.password !== ADMIN_PASSWORD) throw commandFailure("PASSWORD_INVALID");
    return true;
  };
  const passwordField = () => screen.getByLabelText("输入管理员密码以放弃此单");
  const typeAbandonPassword = (password: string) =>
    fireEvent.change(passwordField(), { target: { value: password } });

  it("gives the session up after a confirmation with the password and offers the next one", async () => {
    let latest: LocalSessionSnapshot | null = resumable;
    const host = backend({
      load_latest_resumable_session: () => latest,
      load_session_source: () => source(),
      verify_admin_password: verifyAdminPassword,
      abandon_session: () => {
        latest = null;
        return null;
      },
    });
    renderSetup();
    await card();
    fireEvent.click(screen.getByRole("button", { name: "放弃此单" }));
    expect(await card()).toHaveTextContent("放弃后不再提示继续此单");
    expect(passwordField()).toHaveFocus();
    // Nothing is given up before the password is typed.
    expect(screen.getByRole("button", { name: "确认放弃此单" })).toBeDisabled();

    typeAbandonPassword(ADMIN_PASSWORD);
    fireEvent.click(screen.getByRole("button", { name: "确认放弃此单" }));
    await waitFor(() =>
      expect(screen.queryByRole("region", { name: "上次未完成选片" })).toBeNull(),
    );
    const names = host.commandNames();
    expect(names.indexOf("verify_admin_password")).toBeLessThan(names.indexOf("abandon_session"));
    expect(host.calls.find((call) => call.command === "verify_admin_password")!.args).toEqual({
      password: ADMIN_PASSWORD,
    });
    expect(host.calls.find((call) => call.command === "abandon_session")!.args).toEqual({
      sessionId: resumable.sessionId,
    });
    expect(screen.getByRole("status")).toHaveTextContent("已放弃订单 KV-2026-0417");
  });

  it.each<[string, CommandHandler, string]>([
    ["a wrong password", verifyAdminPassword, "密码不正确"],
    [
      "a check locked after too many wrong tries",
      () => {
        throw commandFailure("PASSWORD_LOCKED");
      },
      "尝试次数过多，请 30 秒后再试",
    ],
    [
      "no password ever set",
      () => {
        throw commandFailure("PASSWORD_NOT_CONFIGURED");
      },
      "尚未设置管理员密码",
    ],
    [
      "a check that fails",
      () => {
        throw commandFailure("DATABASE_ERROR", "database operation failed: disk I/O error");
      },
      "无法验证，请稍后再试",
    ],
  ])("keeps the session after %s", async (_, verify, text) => {
    const host = backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(),
      verify_admin_password: verify,
    });
    const onReady = renderSetup();
    await card();
    fireEvent.click(screen.getByRole("button", { name: "放弃此单" }));
    typeAbandonPassword("guess12");
    fireEvent.click(screen.getByRole("button", { name: "确认放弃此单" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(host.commandNames()).not.toContain("abandon_session");
    // The confirmation stays for another try, its field emptied.
    expect(passwordField()).toHaveValue("");
    expect(await card()).toHaveTextContent("放弃后不再提示继续此单");
    expect(onReady).not.toHaveBeenCalled();
  });

  it("submits its own form from the password field, never the setup form around it", async () => {
    const host = backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(),
      verify_admin_password: verifyAdminPassword,
    });
    renderSetup();
    await card();
    // A complete setup form, so that a submit of it would start a preparation.
    fireEvent.change(screen.getByLabelText("订单编号"), { target: { value: "KV-2026-0418" } });
    fireEvent.change(screen.getByLabelText("管理员密码"), { target: { value: "other12" } });
    fireEvent.click(screen.getByRole("button", { name: "选择照片文件夹" }));
    await screen.findByText(FOLDER);
    fireEvent.click(screen.getByRole("button", { name: "放弃此单" }));
    typeAbandonPassword(ADMIN_PASSWORD);
    // Enter in a field submits the field's form.
    const own = (passwordField() as HTMLInputElement).form!;
    expect(own).not.toBe(screen.getByLabelText("订单编号").closest("form"));
    fireEvent.submit(own);
    await waitFor(() => expect(host.commandNames()).toContain("abandon_session"));
    expect(host.commandNames()).not.toContain("set_admin_password");
  });

  it("keeps the card when giving up fails, and can keep the session after all", async () => {
    backend({
      load_latest_resumable_session: () => resumable,
      load_session_source: () => source(),
      verify_admin_password: verifyAdminPassword,
      abandon_session: () => {
        throw commandFailure("DATABASE_ERROR");
      },
    });
    renderSetup();
    await card();
    fireEvent.click(screen.getByRole("button", { name: "放弃此单" }));
    typeAbandonPassword(ADMIN_PASSWORD);
    fireEvent.click(screen.getByRole("button", { name: "确认放弃此单" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("放弃此单失败，请重试");
    expect(await card()).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "保留" }));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "放弃此单" })).toBeEnabled();
    expect(screen.queryByLabelText("输入管理员密码以放弃此单")).toBeNull();
  });
});
