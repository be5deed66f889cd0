// A selection outlives the process: after a normal quit in customer mode and after a SIGKILL in
// the middle of hiding, the last selection resumes from its card with every acknowledged hide,
// a gap-free log, and the events that were waiting delivered to the ERP; an order given up from
// the card (with the administrator password) still delivers what waited. A preview damaged on
// disk fails alone on resume, and staff make it again from the workbench without a restart.
import assert from "node:assert/strict";
import { readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { ADMIN_PASSWORD, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  currentPhotoName,
  hideShownPhoto,
  isGapFree,
  onlySession,
  prepareSelection,
  relock,
  unlock,
  storedEvents,
  waitForCurrent,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const PHOTO_COUNT = 12;
const ABANDON_PASSWORD = "输入管理员密码以放弃此单";

async function resumeFromCard(app, { orderNumber, hidden }) {
  const card = await app.waitFor(".resume-card");
  assert.ok(card);
  assert.match(
    await app.textOf(".resume-card"),
    new RegExp(`${orderNumber} · ${PHOTO_COUNT} 张 · 已跳过 ${hidden}\\s*张`),
  );
  await app.screenshot("setup-resume-card");
  await app.click("继续上次选片");
  return waitForPhoto(app, PHOTO_COUNT - hidden);
}

async function waitForErpEvents(scenario, sessionId, count) {
  await poll(
    async () => {
      const held = (await scenario.erpState()).sessions[sessionId];
      return held !== undefined && held.events.length === count;
    },
    `the ERP to hold ${count} events`,
    60000,
  );
}

// A selection with the ERP unreachable and two hides stored, waiting for delivery.
async function twoHidesWhileErpIsDown(scenario, orderNumber) {
  await writeOrderFolder(scenario.photoDir, { count: PHOTO_COUNT, width: 900, height: 600 });
  await scenario.erpControl("faults", { dropNext: { count: 100000 } });
  const app = await scenario.launch();
  await prepareSelection(app, { orderNumber, erpUrl: scenario.erpUrl, photoCount: PHOTO_COUNT });
  const { id: sessionId } = await onlySession(scenario);
  await app.press(Key.Delete);
  await waitForCurrent(app, "IMG_0002.jpg");
  await app.press(Key.Delete);
  await waitForCurrent(app, "IMG_0003.jpg");
  await waitForStoredEvents(scenario, sessionId, 2);
  return { app, sessionId };
}

test("resume after a quit and after a SIGKILL while hiding", { timeout: 300000 }, async () => {
  await withScenario("resume", { erp: true }, async (scenario) => {
    const orderNumber = "KV-E2E-RESUME";
    // First run: the ERP is unreachable, so the two hides stay pending in the store.
    const first = await twoHidesWhileErpIsDown(scenario, orderNumber);
    const { sessionId } = first;
    let app = first.app;
    await scenario.quit();

    const pending = await scenario.sql(
      "SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL",
    );
    assert.equal(pending[0].n, 2, "both hides wait for delivery");

    // Second run: the ERP is back; resuming delivers what waited.
    await scenario.erpControl("faults/clear");
    app = await scenario.launch();
    assert.equal(await resumeFromCard(app, { orderNumber, hidden: 2 }), `1 / ${PHOTO_COUNT - 2}`);
    await app.screenshot("customer-resumed");
    await waitForErpEvents(scenario, sessionId, 2);

    // Hides in quick succession (each as soon as the next photo is drawn), and the process
    // killed without warning.
    for (let press = 0; press < 5; press += 1) await hideShownPhoto(app);
    await poll(
      async () => (await storedEvents(scenario, sessionId)).length >= 4,
      "some hides stored",
    );
    await scenario.crash();

    // What the store acknowledged is all there, in an unbroken sequence.
    const events = await storedEvents(scenario, sessionId);
    assert.ok(isGapFree(events), `gap-free: ${events.map((event) => event.sequence).join(",")}`);
    assert.ok(events.every((event) => event.type === "photo_hidden"));
    const snapshot = await scenario.cli("load_session_snapshot", { sessionId });
    assert.equal(snapshot.lastSequence, events.length);
    assert.equal(snapshot.hiddenCount, events.length);
    const hiddenKeys = new Set(events.map((event) => event.photoKey));
    for (const photo of snapshot.photos) {
      assert.equal(
        photo.state,
        hiddenKeys.has(photo.photoKey) ? "hidden" : "kept",
        photo.displayName,
      );
    }

    // Third run: resume shows the same selection and delivers the rest.
    app = await scenario.launch();
    await resumeFromCard(app, { orderNumber, hidden: events.length });
    await waitForErpEvents(scenario, sessionId, events.length);
    const held = (await scenario.erpState()).sessions[sessionId];
    assert.equal(held.session.hiddenCount, events.length);
    await poll(
      async () =>
        (await scenario.sql("SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL"))[0]
          .n === 0,
      "nothing pending in the store",
      30000,
    );

    // The customer carries on: the next hide takes the next number.
    await app.press(Key.Delete);
    const after = await waitForStoredEvents(scenario, sessionId, events.length + 1);
    assert.ok(isGapFree(after));
  });
});

test("an abandoned order's waiting hides still reach the ERP", { timeout: 300000 }, async () => {
  await withScenario("resume-abandoned", { erp: true }, async (scenario) => {
    const orderNumber = "KV-E2E-ABANDONED";
    const { sessionId } = await twoHidesWhileErpIsDown(scenario, orderNumber);
    await scenario.crash();

    // The ERP is back, but staff give the order up instead of resuming it.
    await scenario.erpControl("faults/clear");
    const app = await scenario.launch();
    await app.waitFor(".resume-card");
    // Giving up takes the administrator password: a wrong one gives nothing up.
    await app.click("放弃此单");
    await app.fill(ABANDON_PASSWORD, "not-the-password");
    await app.click("确认放弃此单");
    await app.waitForText("密码不正确");
    await app.screenshot("setup-abandon-refused");
    assert.equal(await app.execute("return !!document.querySelector('.resume-card');"), true);
    // The right one, confirmed with Enter in its field.
    await app.fill(ABANDON_PASSWORD, `${ADMIN_PASSWORD}${Key.Enter}`);
    await app.waitForText(`已放弃订单 ${orderNumber}`);
    await waitForErpEvents(scenario, sessionId, 2);
    await poll(
      async () =>
        (await scenario.sql("SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL"))[0]
          .n === 0,
      "nothing pending in the store",
      30000,
    );
    assert.equal(await app.execute("return !!document.querySelector('.resume-card');"), false);
  });
});

const LOAD_FAILED = "照片加载失败";

test("a preview damaged on disk fails alone; staff make it again and complete", { timeout: 300000 }, async () => {
  await withScenario("resume-repair", {}, async (scenario) => {
    await writeOrderFolder(scenario.photoDir, { count: PHOTO_COUNT, width: 900, height: 600 });
    let app = await scenario.launch();
    await prepareSelection(app, { orderNumber: "KV-E2E-REPAIR", photoCount: PHOTO_COUNT });
    await app.press(Key.Delete);
    await waitForCurrent(app, "IMG_0002.jpg");
    const { id: sessionId } = await onlySession(scenario);
    await waitForStoredEvents(scenario, sessionId, 1);
    await scenario.quit();

    // The fifth photo's screen preview changes on disk: same length, other bytes.
    const manifest = JSON.parse(
      await readFile(join(scenario.cacheDir, sessionId, "manifest.json"), "utf8"),
    );
    const damaged = manifest.photos[4].screenPreview;
    const bytes = await readFile(damaged.path);
    bytes[bytes.length >> 1] ^= 0x55;
    await writeFile(damaged.path, bytes);

    app = await scenario.launch();
    assert.equal(await resumeFromCard(app, { orderNumber: "KV-E2E-REPAIR", hidden: 1 }), "1 / 11");
    // The customer browses on: the damaged photo shows the load failure, the next ones show.
    for (const name of ["IMG_0003.jpg", "IMG_0004.jpg"]) {
      await app.press(Key.ArrowRight);
      await waitForCurrent(app, name);
    }
    await app.press(Key.ArrowRight);
    await app.waitForText(LOAD_FAILED, 60000);
    await app.screenshot("repair-viewer-failed");
    await app.press(Key.ArrowRight);
    await waitForCurrent(app, "IMG_0006.jpg");
    await app.press(Key.ArrowLeft);
    await app.waitForText(LOAD_FAILED);

    // Staff see exactly that photo, with the way out in place.
    await unlock(app);
    await app.waitForText("预览准备失败，1 张照片无法显示", 60000);
    const report = await app.textOf(".preparation-report");
    assert.match(report, /IMG_0005\.jpg\s*预览校验未通过/);
    assert.equal(
      await app.execute("return document.querySelector('.completion-confirm input').disabled;"),
      true,
    );
    await app.screenshot("repair-workbench-failed");
    await app.click("重新生成预览");
    await poll(
      () => app.execute("return !document.querySelector('.completion-confirm input').disabled;"),
      "the repaired cache to be verified whole",
      120000,
    );
    await app.screenshot("repair-workbench-whole");
    const repaired = JSON.parse(
      await readFile(join(scenario.cacheDir, sessionId, "manifest.json"), "utf8"),
    );
    assert.notDeepEqual(await readFile(repaired.photos[4].screenPreview.path), bytes);
    assert.equal(
      (await readdir(scenario.cacheDir)).some((name) => name.endsWith(".preparing")),
      false,
    );

    // The customer sees the photo again, and the choices made so far are untouched.
    await relock(app);
    await waitForCurrent(app, "IMG_0005.jpg");
    assert.equal(await currentPhotoName(app), "IMG_0005.jpg");
    assert.equal((await storedEvents(scenario, sessionId)).length, 1);
    await unlock(app);
    await app.session.click(await app.field("我已核对保留数量和照片编号"));
    await app.click("确认完成选片");
    await app.waitForText("本轮选片已完成", 60000);
    assert.equal((await onlySession(scenario)).status, "completed");
  });
});
