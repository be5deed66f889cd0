// What goes wrong in a shop, and what the person at the window sees when it does.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readdir, readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { ADMIN_PASSWORD, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  SETUP,
  onlySession,
  prepareSelection,
  isGapFree,
  photoShown,
  tryPassword,
  unlock,
  waitForCurrent,
  waitForStoredEvents,
  workbenchCounts,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const run = promisify(execFile);

const SMALL = { count: 6, width: 900, height: 600 };

// A prepared six-photo selection with the ERP, once the ERP knows its session.
async function selectionKnownToErp(scenario, orderNumber) {
  await writeOrderFolder(scenario.photoDir, SMALL);
  const app = await scenario.launch();
  await prepareSelection(app, { orderNumber, erpUrl: scenario.erpUrl, photoCount: 6 });
  const { id: sessionId } = await onlySession(scenario);
  await poll(
    async () => (await scenario.erpState()).sessions[sessionId],
    "the ERP to know the session",
  );
  return { app, sessionId };
}

// The text of the workbench's ERP status tile.
function erpStatus(app) {
  return app.execute(`const tile = [...document.querySelectorAll(".status-tile")]
    .find((candidate) => candidate.innerText.startsWith("ERP 回传"));
    return tile ? tile.querySelector("strong").innerText : null;`);
}

// Presses the sync button once, then waits for the status: a first press that did nothing would show.
async function waitForErpStatus(app, wanted) {
  await app.click("立即同步 ERP");
  return poll(async () => (await erpStatus(app)) === wanted, `the ERP status "${wanted}"`, 60000);
}

test(
  "the ERP down during customer mode, then back: nothing is lost",
  { timeout: 240000 },
  async () => {
    await withScenario("erp-down", { erp: true }, async (scenario) => {
      const { app, sessionId } = await selectionKnownToErp(scenario, "KV-E2E-DOWN");

      await scenario.erpControl("faults", { dropNext: { count: 100000 } });
      await app.press(Key.Delete);
      await waitForCurrent(app, "IMG_0002.jpg");
      await app.press(Key.Delete);
      await waitForStoredEvents(scenario, sessionId, 2);
      await unlock(app);
      await waitForErpStatus(app, "网络不可用，已排队");
      await app.screenshot("workbench-erp-down");
      assert.equal((await scenario.erpState()).sessions[sessionId].events.length, 0);
      const pending = await scenario.sql(
        "SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL",
      );
      assert.equal(pending[0].n, 2);

      await scenario.erpControl("faults/clear");
      await poll(
        async () => {
          await app.click("立即同步 ERP");
          const held = (await scenario.erpState()).sessions[sessionId];
          return held.events.length === 2;
        },
        "the ERP to receive both hides",
        60000,
        1000,
      );
      await poll(
        async () => ["已与 ERP 同步", "已回传本批记录"].includes(await erpStatus(app)),
        "the status to say synced",
      );
      assert.equal((await scenario.erpState()).sessions[sessionId].session.hiddenCount, 2);
    });
  },
);

test(
  "a version conflict writes one pair of reports and stops delivery",
  { timeout: 240000 },
  async () => {
    await withScenario("conflict", { erp: true }, async (scenario) => {
      const { app, sessionId } = await selectionKnownToErp(scenario, "KV-E2E-CONFLICT");

      await scenario.erpControl("faults", { conflictNext: 1 });
      await app.press(Key.Delete);
      await waitForStoredEvents(scenario, sessionId, 1);
      await unlock(app);
      await waitForErpStatus(app, "数据冲突，已停止自动回传");
      await app.screenshot("workbench-conflict");

      const reportDir = join(scenario.dataDir, "sync-conflicts");
      const reports = async () => (await readdir(reportDir).catch(() => [])).sort();
      const pair = await poll(async () => {
        const names = await reports();
        return names.length === 2 ? names : false;
      }, "the conflict report pair");
      assert.match(pair[0], /-local\.json$/);
      assert.match(pair[1], /-server\.json$/);
      assert.equal(pair[0].replace(/-local\.json$/, ""), pair[1].replace(/-server\.json$/, ""));

      // Pressing sync again changes nothing: delivery has stopped, the pair stays one pair.
      await app.click("立即同步 ERP");
      await app.click("立即同步 ERP");
      assert.equal(await erpStatus(app), "数据冲突，已停止自动回传");
      assert.deepEqual(await reports(), pair);
      assert.equal((await scenario.erpState()).sessions[sessionId].events.length, 0);
    });
  },
);

test(
  "a corrupt JPEG in the folder stops the setup; nothing half-made is ready",
  { timeout: 180000 },
  async () => {
    await withScenario("corrupt", {}, async (scenario) => {
      await writeOrderFolder(scenario.photoDir, { ...SMALL, corrupt: true });
      let app = await scenario.launch();
      await prepareSelection(app, { orderNumber: "KV-E2E-CORRUPT", expectFailure: true });
      // The backend names the file it cannot read; the screen shows it and offers to leave it out.
      assert.equal(await app.textOf(".setup-error"), "无法读取照片: IMG_0007.jpg");
      await app.button("排除此照片后继续");
      assert.equal(await app.textOf(".setup-status"), SETUP.notEntered);
      assert.equal(
        await app.execute("return !!document.querySelector('.customer-viewer');"),
        false,
      );
      await app.screenshot("setup-failed");

      // No session directory holds a manifest: no cache counts as prepared.
      for (const dir of await scenario.sessionDirs()) {
        const names = await readdir(join(scenario.cacheDir, dir));
        assert.ok(!names.includes("manifest.json"), `no manifest in ${dir}`);
      }

      // After a restart, a session left behind may be offered, but it cannot be entered.
      await scenario.quit();
      app = await scenario.launch();
      if (await app.execute("return !!document.querySelector('.resume-card');")) {
        await app.click("继续上次选片");
        await app.waitForText(SETUP.resumeIncomplete);
        assert.equal(
          await app.execute("return !!document.querySelector('.customer-viewer');"),
          false,
        );
      }
    });
  },
);

test("the first photo's preview deleted: resume is refused", { timeout: 180000 }, async () => {
  await withScenario("cache-deleted", {}, async (scenario) => {
    await writeOrderFolder(scenario.photoDir, SMALL);
    let app = await scenario.launch();
    await prepareSelection(app, { orderNumber: "KV-E2E-CACHE", photoCount: 6 });
    const { id: sessionId } = await onlySession(scenario);
    await scenario.quit();

    // The photo shown first: the customer is handed over only once it has passed its check.
    const manifestPath = join(scenario.cacheDir, sessionId, "manifest.json");
    const manifest = JSON.parse(await readFile(manifestPath, "utf8"));
    await rm(manifest.photos[0].screenPreview.path);

    app = await scenario.launch();
    await app.waitFor(".resume-card");
    await app.click("继续上次选片");
    await app.waitForText(SETUP.resumeIncomplete);
    assert.equal(await app.textOf(".setup-status"), SETUP.canStartNew);
    assert.equal(await app.execute("return !!document.querySelector('.customer-viewer');"), false);
    await app.screenshot("setup-resume-incomplete");
  });
});

test("five wrong passwords lock the unlock sheet for 30 seconds", { timeout: 180000 }, async () => {
  await withScenario("lockout", {}, async (scenario) => {
    await writeOrderFolder(scenario.photoDir, SMALL);
    const app = await scenario.launch();
    await prepareSelection(app, { orderNumber: "KV-E2E-LOCKOUT", photoCount: 6 });

    const answers = [];
    for (let attempt = 1; attempt <= 5; attempt += 1)
      answers.push(await tryPassword(app, `wrong-${attempt}`));
    assert.deepEqual(answers, [...Array(4).fill("密码不正确"), "尝试次数过多，请 30 秒后再试"]);
    // Now even the right password is refused until the lockout ends, with the time it has left.
    assert.match(await tryPassword(app, ADMIN_PASSWORD), /^尝试次数过多，请 (30|[12]\d) 秒后再试$/);
    await app.screenshot("unlock-sheet-locked");
    const [{ lockedUntil }] = await scenario.sql(
      "SELECT locked_until_epoch AS lockedUntil FROM admin_security",
    );
    const now = Date.now() / 1000;
    assert.ok(
      lockedUntil > now + 20 && lockedUntil <= now + 31,
      `locked until ${lockedUntil}, now ${now}`,
    );

    // The clock is waited out, not touched: then the right password opens the workbench.
    await poll(() => Date.now() / 1000 > lockedUntil + 1, "the lockout to end", 45000, 500);
    await unlock(app);
    assert.equal(
      (await scenario.sql("SELECT failed_attempts AS failed FROM admin_security"))[0].failed,
      0,
    );
  });
});

// Another process takes the store's write lock and keeps it for `seconds`; answers once it holds it,
// with a promise that settles when the lock is let go.
async function holdStoreWriteLock(scenario, seconds) {
  const store = join(scenario.dataDir, "kavri-select.sqlite3");
  const holder = spawn("sh", [
    "-c",
    // Waits its turn: the probe below and the application may hold the lock for a moment.
    `(echo ".timeout 5000"; echo "BEGIN IMMEDIATE;"; sleep ${seconds}; echo "COMMIT;") | sqlite3 "${store}"`,
  ]);
  const released = new Promise((resolve, reject) => {
    holder.on("error", reject);
    holder.on("exit", (code) =>
      code === 0 ? resolve() : reject(new Error(`lock holder ended with ${code}`)),
    );
  });
  // Held once a writer that will not wait is refused.
  await poll(
    () =>
      run("sqlite3", [store, "PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; ROLLBACK;"]).then(
        () => false,
        (failure) => /locked|busy/i.test(failure.stderr ?? ""),
      ),
    "the store's write lock to be held",
    5000,
    20,
  );
  return released;
}

// "n / m" of the viewer's header.
async function viewerPlace(app) {
  return (await app.textOf(".viewer-header"))?.match(/\d+ \/ \d+/)?.[0] ?? null;
}

test(
  "hides while another process holds the store's write lock: screen, counts and export agree with the store",
  { timeout: 300000 },
  async () => {
    await withScenario("store-locked", { erp: true }, async (scenario) => {
      await writeOrderFolder(scenario.photoDir, { ...SMALL, count: 8 });
      const app = await scenario.launch();
      await prepareSelection(app, {
        orderNumber: "KV-E2E-LOCKED",
        erpUrl: scenario.erpUrl,
        photoCount: 8,
      });
      const { id: sessionId } = await onlySession(scenario);

      // Two rounds of hides, each while the lock is held past the store's busy time-out.
      let kept = 8;
      for (const hides of [4, 3]) {
        const released = await holdStoreWriteLock(scenario, 6);
        for (let hide = 0; hide < hides; hide += 1) {
          await app.press(Key.Delete);
          kept -= 1;
          const wanted = `1 / ${kept}`;
          await poll(
            async () => (await viewerPlace(app)) === wanted && (await photoShown(app)),
            wanted,
          );
        }
        await released;
      }
      const events = await waitForStoredEvents(scenario, sessionId, 7);
      assert.ok(isGapFree(events));
      assert.ok(events.every((event) => event.type === "photo_hidden"));

      const stored = await scenario.cli("load_session_snapshot", { sessionId });
      const keptPhotos = stored.photos.filter((photo) => photo.state === "kept");
      assert.equal(keptPhotos.length, 1);
      // The screen settles on the store's truth and stays there.
      await waitForCurrent(app, keptPhotos[0].displayName);
      assert.equal(await viewerPlace(app), "1 / 1");

      await unlock(app);
      assert.deepEqual(await workbenchCounts(app), {
        total: 8,
        kept: 1,
        hidden: 7,
      });
      await app.click("导出选片结果");
      await app.waitForText("CSV 和 TXT 已导出");
      const csv = await readFile(join(scenario.exportDir, "selection.csv"), "utf8");
      assert.equal(
        csv,
        `\uFEFFsequence,filename,state,note\r\n` +
          `${keptPhotos[0].sequenceNumber},${keptPhotos[0].displayName},kept,\r\n`,
      );
    });
  },
);
