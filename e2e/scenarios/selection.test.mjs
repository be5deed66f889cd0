// A whole selection with the ERP, as a studio runs it: setup, the customer browsing, hiding and
// zooming, staff unlocking, notes, restore, compare, a new shortcut, export, sync and completion.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  SETUP,
  currentPhotoName,
  isGapFree,
  onlySession,
  prepareSelection,
  relock,
  tryPassword,
  unlock,
  waitForCurrent,
  waitForLock,
  waitForPhoto,
  waitForStoredEvents,
  workbenchCounts,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const PHOTO_COUNT = 30;

// The natural size of the preview on screen.
function previewSize(app) {
  return app.execute(`const image = document.querySelector('[data-testid="screen-preview"]');
    return { width: image.naturalWidth, height: image.naturalHeight };`);
}

test(
  "a new selection with the ERP, from setup to verified completion",
  { timeout: 300000 },
  async () => {
    await withScenario("selection", { erp: true }, async (scenario) => {
      await writeOrderFolder(scenario.photoDir, { count: PHOTO_COUNT });
      // The ERP's order carries the package count typed below.
      await scenario.erpControl("packages", {
        photoCounts: { "KV-E2E-0418": 25 },
      });
      const app = await scenario.launch();
      await app.screenshot("setup");

      const statuses = await prepareSelection(app, {
        orderNumber: "KV-E2E-0418",
        packageCount: "25",
        erpUrl: scenario.erpUrl,
        photoCount: PHOTO_COUNT,
      });
      assert.ok(
        statuses.has(SETUP.preparing(PHOTO_COUNT)),
        `progress shown: ${[...statuses].join(" | ")}`,
      );

      // Customer mode: the window is locked and shows the first photo, upright as EXIF says.
      await waitForLock(app, true);
      assert.equal(await waitForPhoto(app, PHOTO_COUNT), `1 / ${PHOTO_COUNT}`);
      assert.equal(await currentPhotoName(app), "IMG_0001.jpg");
      const landscape = await previewSize(app);
      assert.ok(landscape.width > landscape.height, "orientation 1 stays landscape");
      await app.screenshot("customer-viewer");
      const { id: sessionId } = await onlySession(scenario);

      // Browse to the grey photo, hide three in a row; the viewer moves on after each.
      await app.press(Key.ArrowRight);
      await waitForCurrent(app, "IMG_0002.jpg");
      for (const name of ["IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"]) {
        await waitForCurrent(app, name);
        await app.press(Key.Delete);
      }
      await waitForCurrent(app, "IMG_0005.jpg");
      assert.match(await app.textOf(".viewer-header"), /2 \/ 27/);
      const portrait = await previewSize(app);
      assert.ok(portrait.height > portrait.width, "orientation 5 is shown turned upright");
      let events = await waitForStoredEvents(scenario, sessionId, 3);
      assert.deepEqual(
        events.map((event) => event.type),
        ["photo_hidden", "photo_hidden", "photo_hidden"],
      );

      // Zoom into the 100 % tiles, pan them by dragging, and leave the zoom.
      await app.press(Key.Space);
      await poll(
        () =>
          app.execute(`const tiles = [...document.querySelectorAll('[data-testid="tile-layer"] img')];
          return tiles.length > 1 && tiles.every((tile) => tile.complete && tile.naturalWidth > 0);`),
        "every tile loaded",
      );
      const layerStyle = () =>
        app.execute(
          "return document.querySelector('[data-testid=\"tile-layer\"]').getAttribute('style');",
        );
      const before = await layerStyle();
      await app.session.drag(await app.session.find('[data-testid="viewer-stage"]'), -240, -120);
      await poll(async () => (await layerStyle()) !== before, "the tiles to follow the drag");
      await app.screenshot("customer-zoomed");
      await app.press(Key.Space);
      await poll(
        async () =>
          !(await app.execute("return !!document.querySelector('[data-testid=\"tile-layer\"]');")),
        "the zoom to end",
      );

      // Undo brings back the last hidden photo.
      await app.press(Key.Control, "z");
      await waitForCurrent(app, "IMG_0004.jpg");
      events = await waitForStoredEvents(scenario, sessionId, 4);
      assert.equal(events[3].type, "photo_restored");

      // Staff: a wrong password is refused, the right one opens the workbench and frees the window.
      assert.equal(await tryPassword(app, "not-the-password"), "密码不正确");
      await app.screenshot("unlock-sheet-wrong");
      await unlock(app);
      await waitForLock(app, false);
      assert.deepEqual(await workbenchCounts(app), { total: 30, kept: 28, hidden: 2 });
      await app.screenshot("workbench");

      // Notes on two photos, one with characters CSV must quote.
      const notes = { "IMG_0005.jpg": "修脸，肤色提亮", "IMG_0006.jpg": 'background, "warm" tone' };
      for (const [name, note] of Object.entries(notes)) {
        await app.fill(`备注 ${name}`, note);
        await app.click(`保存 ${name} 备注`);
        await app.waitForText("备注已保存");
      }
      events = await waitForStoredEvents(scenario, sessionId, 6);
      assert.deepEqual(
        events.slice(4).map((event) => event.type),
        ["note_changed", "note_changed"],
      );

      // Restore one hidden photo.
      await app.click("已隐藏");
      await app.screenshot("workbench-hidden");
      await app.click("恢复 IMG_0003.jpg");
      await poll(async () => (await workbenchCounts(app)).hidden === 1, "one photo left hidden");
      await poll(
        () =>
          app.execute(`return ![...document.querySelectorAll("button")]
          .some((button) => button.innerText.trim() === "恢复 IMG_0003.jpg");`),
        "IMG_0003.jpg to leave the hidden list",
      );

      // Compare two kept photos side by side.
      await app.click("对比");
      await poll(
        () =>
          app.execute(`const photos = [...document.querySelectorAll('[data-testid="compare-photo"]')];
          return photos.length === 2 && photos.every((photo) => photo.complete && photo.naturalWidth > 0);`),
        "both compared photos loaded",
      );
      await app.screenshot("workbench-compare");

      // A new hide key, used by the customer after relocking.
      await app.click("设置");
      await app.fill("删掉当前照片", "X");
      await app.click("保存快捷键");
      await app.waitForText("已保存，返回客户模式后立即生效");
      await app.screenshot("workbench-shortcuts");
      await relock(app);
      await waitForLock(app, true);
      await waitForPhoto(app);
      const hiddenByNewKey = await currentPhotoName(app);
      await app.press("x");
      events = await waitForStoredEvents(scenario, sessionId, 8);
      assert.equal(events[7].type, "photo_hidden");
      const snapshotAfterKey = await scenario.cli("load_session_snapshot", { sessionId });
      assert.equal(
        snapshotAfterKey.photos.find((photo) => photo.displayName === hiddenByNewKey).state,
        "hidden",
      );

      // Export: the CSV and TXT files hold the kept photos, byte for byte.
      await unlock(app);
      await app.click("导出选片结果");
      await app.waitForText("CSV 和 TXT 已导出");
      const snapshot = await scenario.cli("load_session_snapshot", { sessionId });
      const kept = snapshot.photos
        .filter((photo) => photo.state === "kept")
        .sort((a, b) => a.sequenceNumber - b.sequenceNumber);
      assert.equal(kept.length, 28);
      const quote = (text) => (/["\r\n,]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text);
      const expectedCsv =
        "\uFEFFsequence,filename,state,note\r\n" +
        kept
          .map(
            (photo) => `${photo.sequenceNumber},${photo.displayName},kept,${quote(photo.note)}\r\n`,
          )
          .join("");
      const expectedTxt = kept.map((photo) => `${photo.displayName}\n`).join("");
      assert.equal(await readFile(join(scenario.exportDir, "selection.csv"), "utf8"), expectedCsv);
      assert.equal(await readFile(join(scenario.exportDir, "selection.txt"), "utf8"), expectedTxt);
      assert.ok(expectedCsv.includes('6,IMG_0006.jpg,kept,"background, ""warm"" tone"\r\n'));

      // Sync: the ERP holds every event, and the store has none pending.
      await app.click("立即同步 ERP");
      await poll(
        async () => {
          const held = (await scenario.erpState()).sessions[sessionId];
          return held && held.events.length === snapshot.lastSequence;
        },
        "the ERP to hold every event",
        60000,
      );
      await poll(
        async () =>
          (await scenario.sql("SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL"))[0]
            .n === 0,
        "no event pending in the store",
        30000,
      );
      await app.screenshot("workbench-synced");

      // Verified completion: the ERP and the store both say completed.
      await app.session.click(await app.field("我已核对保留数量和照片编号"));
      await app.click("确认完成选片");
      await app.waitForText("本轮选片已完成", 60000);
      await app.screenshot("workbench-completed");
      const held = (await scenario.erpState()).sessions[sessionId];
      assert.equal(held.session.status, "completed");
      assert.equal(held.session.keptCount, 28);
      const stored = await onlySession(scenario);
      assert.equal(stored.status, "completed");
      const allEvents = await scenario.sql(
        `SELECT sequence_number AS sequence, event_type AS type FROM selection_events WHERE session_id = '${sessionId}' ORDER BY sequence_number`,
      );
      assert.ok(isGapFree(allEvents), "the log is gap-free");
      assert.equal(allEvents.at(-1).type, "session_completed");
      // The ERP completed the session itself: the local completion event is marked synced and
      // never posted, so the ERP holds every event before it.
      assert.equal(held.events.length, allEvents.length - 1);
      const [{ pending }] = await scenario.sql(
        "SELECT count(*) AS pending FROM sync_queue WHERE synced_at IS NULL",
      );
      assert.equal(pending, 0);
    });
  },
);
