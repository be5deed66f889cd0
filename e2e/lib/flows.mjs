// What staff and customers do, step by step, as the scenarios share it.
import { execFile } from "node:child_process";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { ADMIN_PASSWORD, DEVICE_TOKEN, GiveUp, Key, poll } from "./kiosk.mjs";
import { writeOrderFolder } from "./photos.mjs";

const run = promisify(execFile);

export const SETUP = {
  folderChosen: "文件夹已选择，可以生成高速预览",
  preparing: (count) => `正在准备 ${count} 张高速预览…`,
  prepareFailed: "准备选片失败",
  notEntered: "尚未进入客户模式",
  resumeIncomplete: "上次预览缓存不完整，请重新选择原片文件夹",
  canStartNew: "可以新建选片任务",
};

/**
 * Switches the ERP on and fills its address and a typed device token. The keyring lives for the
 * whole run, so a token an earlier scenario saved for the same address (a port used again) is
 * replaced rather than offered: every scenario types its own.
 */
export async function fillErpFields(app, erpUrl, token = DEVICE_TOKEN) {
  await app.session.click(await app.field("连接 ERP 自动回传"));
  await app.fill("ERP 服务地址", erpUrl);
  if (await app.execute("return !!document.querySelector('.saved-token');")) {
    await app.click("更换令牌");
  }
  await app.fill("设备令牌", token);
}

// Fills the setup form for a new order of the scenario's photo folder and starts preparing it.
export async function startPreparation(
  app,
  { orderNumber, packageCount = "", erpUrl },
) {
  await app.fill("订单编号", orderNumber);
  if (packageCount !== "") await app.fill("套餐张数", packageCount);
  if (erpUrl !== undefined) await fillErpFields(app, erpUrl);
  await app.fill("管理员密码", ADMIN_PASSWORD);
  await app.click("选择照片文件夹");
  await app.waitForText(SETUP.folderChosen);
  await app.screenshot("setup-filled");
  await app.click("生成高速预览");
}

/**
 * Starts the preparation (startPreparation). Answers every status line seen while it ran
 * (polled), once customer mode shows (or, with `expectFailure`, once the setup error shows).
 */
export async function prepareSelection(
  app,
  {
    orderNumber,
    packageCount = "",
    erpUrl,
    photoCount,
    expectFailure = false,
    expectBlocked = false,
  },
) {
  await startPreparation(app, { orderNumber, packageCount, erpUrl });

  const seen = new Set();
  let progressShot = false;
  await poll(
    async () => {
      const state = await app.execute(`return {
        status: document.querySelector(".setup-status")?.innerText ?? null,
        progress: !!document.querySelector(".setup-progress"),
        viewer: !!document.querySelector(".customer-viewer, .viewport-blocker"),
        error: document.querySelector(".setup-error")?.innerText ?? null,
      };`);
      if (state.status) seen.add(state.status);
      if (state.progress) seen.add("<progress>");
      if (state.progress && !progressShot) {
        progressShot = true;
        await app.screenshot("setup-preparing");
      }
      if (expectFailure)
        return state.error !== null && !state.status?.startsWith("正在");
      if (state.error) throw new GiveUp(`setup failed: ${state.error}`);
      if (state.status === null && !state.viewer)
        throw new GiveUp("the page went blank");
      return state.viewer;
    },
    expectFailure ? "the setup error" : "customer mode",
    120000,
  );
  // `expectBlocked`: customer mode on a screen too small, where the viewer shows no photo.
  if (!expectFailure && !expectBlocked) await waitForPhoto(app, photoCount);
  return seen;
}

// A new order folder of `photos` ({count, width, height}), the application launched and the
// order prepared into customer mode (`prepare` as prepareSelection takes it); the application.
export async function launchPrepared(scenario, { photos, ...prepare }) {
  await writeOrderFolder(scenario.photoDir, photos);
  const app = await scenario.launch();
  await prepareSelection(app, { photoCount: photos.count, ...prepare });
  return app;
}

// Kills the application while it prepares `photoCount` photos, then removes the manifest, so
// that the cache is unfinished whatever the timing of the run; the session.
export async function crashWhilePreparing(scenario, app, photoCount) {
  await app.waitForText(SETUP.preparing(photoCount), 60000);
  await scenario.crash();
  const session = await onlySession(scenario);
  await rm(join(scenario.cacheDir, session.id, "manifest.json"), {
    force: true,
  });
  return session;
}

// Whether the viewer's current photo is drawn on screen (keys act on it from then on).
export const photoShown = (app) =>
  app.execute(
    "return !!document.querySelector('.viewer-photo[data-shown] [data-testid=\"screen-preview\"]');",
  );

// The viewer shows a photo whose screen preview is drawn; answers "n / m" of its header.
export async function waitForPhoto(app, keptCount) {
  return poll(
    async () => {
      const header = await app.textOf(".viewer-header");
      const loaded = await photoShown(app);
      if (!header || !loaded) return false;
      const place = header.match(/(\d+) \/ (\d+)/);
      if (keptCount !== undefined && place && Number(place[2]) !== keptCount)
        return false;
      return place ? place[0] : false;
    },
    `a loaded photo${keptCount === undefined ? "" : ` of ${keptCount}`}`,
  );
}

// The name of the photo on screen.
export function currentPhotoName(app) {
  return app.execute(
    "return document.querySelector('[data-testid=\"screen-preview\"]')?.alt ?? null;",
  );
}

// Waits until the viewer shows `name` with its preview drawn.
export async function waitForCurrent(app, name) {
  await poll(
    async () =>
      (await currentPhotoName(app)) === name && (await photoShown(app)),
    `the photo ${name} on screen`,
  );
}

// Whether the application window is held full screen and above others by the window manager.
export async function windowLockState(pid, env = process.env) {
  const { stdout: ids } = await run(
    "xdotool",
    ["search", "--onlyvisible", "--pid", String(pid)],
    {
      env,
    },
  ).catch(() => ({ stdout: "" }));
  for (const id of ids.split("\n").filter(Boolean)) {
    const { stdout } = await run("xprop", ["-id", id, "_NET_WM_STATE"], {
      env,
    });
    if (!stdout.includes("_NET_WM_STATE")) continue;
    return {
      fullscreen: stdout.includes("_NET_WM_STATE_FULLSCREEN"),
      above: stdout.includes("_NET_WM_STATE_ABOVE"),
    };
  }
  return { fullscreen: false, above: false };
}

export async function waitForLock(app, locked) {
  const pid = await app.pid();
  await poll(
    async () => {
      const state = await windowLockState(pid, app.scenario.env());
      return locked
        ? state.fullscreen && state.above
        : !state.fullscreen && !state.above;
    },
    locked ? "the window to be locked" : "the window to be released",
  );
}

// Opens the unlock sheet and types `password`; answers once the sheet has judged it.
export async function tryPassword(app, password) {
  if (
    !(await app.execute("return !!document.querySelector('.unlock-sheet');"))
  ) {
    await app.press(Key.Control, Key.Shift, "a");
    await app.waitFor(".unlock-sheet");
  }
  const field = await app.waitFor('.unlock-sheet input[type="password"]');
  await app.session.type(field, password);
  // An error line left from the last attempt is marked, so that only a fresh one counts.
  await app.execute(
    "document.querySelector('.unlock-error')?.setAttribute('data-e2e-stale', '');",
  );
  await app.click("解锁管理模式");
  await poll(
    () =>
      app.execute(`const error = document.querySelector(".unlock-error");
        return !document.querySelector(".unlock-sheet") ||
          (!!error && !error.hasAttribute("data-e2e-stale"));`),
    "the password to be judged",
  );
  return app.textOf(".unlock-error");
}

export async function unlock(app, password = ADMIN_PASSWORD) {
  const error = await tryPassword(app, password);
  if (error) throw new Error(`unlock refused: ${error}`);
  await app.waitForText("选片管理台");
}

export async function relock(app) {
  await app.click("锁定并返回客户模式");
  await app.waitFor(".customer-viewer");
}

// The counts strip of the workbench: {全部, 保留, 隐藏}.
export async function workbenchCounts(app) {
  const text = await app.textOf(".count-strip");
  const count = (label) =>
    Number(text.match(new RegExp(`${label} (\\d+)`))?.[1]);
  return { total: count("全部"), kept: count("保留"), hidden: count("隐藏") };
}

// The session's event log as stored, in sequence order.
export function storedEvents(scenario, sessionId) {
  return scenario.sql(
    `SELECT sequence_number AS sequence, event_type AS type, photo_key AS photoKey, id ` +
      `FROM selection_events WHERE session_id = '${sessionId}' ORDER BY sequence_number`,
  );
}

export async function waitForStoredEvents(scenario, sessionId, count) {
  return poll(async () => {
    const events = await storedEvents(scenario, sessionId);
    return events.length === count ? events : false;
  }, `${count} stored events`);
}

// The one session of the store.
export async function onlySession(scenario) {
  const rows = await scenario.sql(
    "SELECT id, status, last_sequence AS lastSequence FROM local_sessions",
  );
  if (rows.length !== 1)
    throw new Error(`expected one stored session, found ${rows.length}`);
  return rows[0];
}

// Every number from 1 to the last appears exactly once.
export function isGapFree(events) {
  return events.every((event, index) => event.sequence === index + 1);
}

// The place of the photo on screen in the kept list (0 when none is shown).
export const photoPosition = (app) =>
  app.execute(
    "return Number(document.querySelector('[data-testid=\"viewer-position\"]')?.innerText.split(' / ')[0] ?? 0);",
  );

// Holds a key on the X server (the window manager and GTK see a real held key with its
// repeats), releases it after `ms`, and answers the photo shown at the release and once the
// page has seen the release.
export async function holdKey(app, keysym, ms) {
  const env = app.scenario.env();
  await app.execute(`window.__e2eReleased = false;
    window.addEventListener("keyup", () => { window.__e2eReleased = true; }, { capture: true, once: true });`);
  await run("xdotool", ["keydown", keysym], { env });
  await new Promise((resolve) => setTimeout(resolve, ms));
  await run("xdotool", ["keyup", keysym], { env });
  const atRelease = await photoPosition(app);
  await poll(
    () => app.execute("return window.__e2eReleased;"),
    "the page to see the release",
  );
  await waitForPhoto(app);
  return { atRelease, after: await photoPosition(app) };
}

// Hides the photo on screen and waits until the one after it is drawn.
export async function hideShownPhoto(app) {
  const before = await currentPhotoName(app);
  await app.press(Key.Delete);
  await poll(
    async () =>
      (await currentPhotoName(app)) !== before && (await photoShown(app)),
    `the photo after ${before}`,
  );
}
