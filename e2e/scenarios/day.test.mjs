// A studio's day without a restart or a developer: two orders one after the other, a
// preparation killed half-way and made again, a damaged photo left out, a note saved with Enter.
import assert from "node:assert/strict";
import { readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  SETUP,
  currentPhotoName,
  crashWhilePreparing,
  launchPrepared,
  onlySession,
  prepareSelection,
  relock,
  startPreparation,
  storedEvents,
  unlock,
  waitForCurrent,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const CONFIRM_COLOUR = "rgb(154, 210, 165)"; // #9ad2a5

// The computed text colour of the first element matching `css`.
function colourOf(app, css) {
  return app.execute(
    "const element = document.querySelector(arguments[0]); return element ? getComputedStyle(element).color : null;",
    [css],
  );
}

async function completeInWorkbench(app) {
  await app.session.click(await app.field("我已核对保留数量和照片编号"));
  await app.click("确认完成选片");
  await app.waitForText("本轮选片已完成", 60000);
}

test(
  "a day of two orders: complete the first, start the second, no restart",
  {
    timeout: 300000,
  },
  async () => {
    await withScenario(
      "day-two-orders",
      { limitMs: 280000 },
      async (scenario) => {
        const app = await launchPrepared(scenario, {
          orderNumber: "KV-E2E-DAY-1",
          photos: { count: 5, width: 900, height: 600 },
        });
        const first = await onlySession(scenario);
        await app.press(Key.Delete);
        await waitForCurrent(app, "IMG_0002.jpg");
        await waitForStoredEvents(scenario, first.id, 1);

        // A note saved with Enter, as with its button.
        await unlock(app);
        await app.fill("备注 IMG_0003.jpg", "加修眼镜反光");
        assert.ok(
          await app.execute(
            "return !!document.querySelector('[aria-label=\"未保存\"]');",
          ),
        );
        await app.press(Key.Enter);
        await app.waitForText("备注已保存");
        const [note] = await scenario.sql(
          `SELECT note FROM local_photos WHERE session_id = '${first.id}' AND display_name = 'IMG_0003.jpg'`,
        );
        assert.equal(note.note, "加修眼镜反光");
        assert.equal(
          await colourOf(app, ".photo-notes .admin-message"),
          CONFIRM_COLOUR,
        );
        await app.screenshot("workbench-note-saved");

        // The export names both files it wrote.
        await app.click("导出选片结果");
        await app.waitForText("CSV 和 TXT 已导出");
        const exported = await app.textOf(".export-message");
        assert.ok(
          exported.includes(join(scenario.exportDir, "selection.csv")),
          exported,
        );
        assert.ok(
          exported.includes(join(scenario.exportDir, "selection.txt")),
          exported,
        );

        await completeInWorkbench(app);
        assert.equal(
          await colourOf(app, ".completion-review .admin-message"),
          CONFIRM_COLOUR,
        );
        await app.screenshot("workbench-completed-next-order");

        // The customer sees a calm end screen, and no key changes the completed selection.
        await relock(app);
        await app.waitForText("选片已完成，感谢您的耐心");
        assert.match(await app.textOf(".completion-screen"), /共保留 4 张照片/);
        await app.screenshot("customer-completed");
        await app.press(Key.Delete);
        await app.press(Key.ArrowRight);
        await app.press(Key.Delete);
        const afterCompletion = await storedEvents(scenario, first.id);
        assert.deepEqual(
          afterCompletion.map((event) => event.type),
          ["photo_hidden", "note_changed", "session_completed"],
        );

        // The next order, from the workbench.
        await unlock(app);
        await app.click("开始下一单");
        await app.waitForText("等待选择订单照片");
        assert.equal(
          await app.execute("return !!document.querySelector('.resume-card');"),
          false,
        );
        const emptyForm = await app.execute(
          "return [...document.querySelectorAll('.setup-form input')].map((input) => input.type === 'checkbox' ? input.checked : input.value);",
        );
        assert.ok(
          emptyForm.every((value) => value === "" || value === false),
          String(emptyForm),
        );
        await app.screenshot("setup-next-order");

        await prepareSelection(app, {
          orderNumber: "KV-E2E-DAY-2",
          photoCount: 5,
        });
        const sessions = await scenario.sql(
          "SELECT id, order_id AS orderId, status FROM local_sessions ORDER BY created_at",
        );
        assert.deepEqual(
          sessions.map((session) => [session.orderId, session.status]),
          [
            ["KV-E2E-DAY-1", "completed"],
            ["KV-E2E-DAY-2", "in_progress"],
          ],
        );
        // The second order is a fresh selection: all five photos, from the first.
        assert.equal(await waitForPhoto(app, 5), "1 / 5");
        await app.press(Key.Delete);
        await waitForStoredEvents(scenario, sessions[1].id, 1);
        assert.deepEqual(await app.pageErrors(), []);
      },
    );
  },
);

test(
  "a SIGKILL during preparation, then the previews made again from the card",
  {
    timeout: 300000,
  },
  async () => {
    await withScenario(
      "day-killed-preparation",
      { limitMs: 280000 },
      async (scenario) => {
        const photoCount = 16;
        await writeOrderFolder(scenario.photoDir, {
          count: photoCount,
          width: 2400,
          height: 1600,
        });
        let app = await scenario.launch();
        await startPreparation(app, { orderNumber: "KV-E2E-KILLED" });
        const session = await crashWhilePreparing(scenario, app, photoCount);

        app = await scenario.launch();
        // The card's source details (last activity, the way out) arrive after the card itself.
        await app.waitForText("重新生成预览");
        const card = await app.textOf(".resume-card");
        assert.match(card, /KV-E2E-KILLED · 16 张 · 已跳过 0\s*张/);
        assert.match(card, /最后操作 \d{4}-\d\d-\d\d \d\d:\d\d/);
        // With the ERP fields open the form is at its longest: its error line must still be seen.
        await app.session.click(await app.field("连接 ERP 自动回传"));
        await app.field("ERP 服务地址");
        await app.click("继续上次选片");
        await app.waitForText(SETUP.canStartNew);
        await poll(
          () =>
            app.execute(`const line = document.querySelector(".setup-error");
          if (!line) return false;
          const box = line.getBoundingClientRect();
          return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;`),
          "the error line in view",
        );
        await app.screenshot("setup-dead-resume-card");

        await app.click("重新生成预览");
        assert.equal(await waitForPhoto(app, photoCount), `1 / ${photoCount}`);
        const resumed = await onlySession(scenario);
        assert.equal(
          resumed.id,
          session.id,
          "the same session, with its own events",
        );
        await app.press(Key.Delete);
        const events = await waitForStoredEvents(scenario, session.id, 1);
        assert.equal(events[0].sequence, 1);

        // Where the customer was is where a resumed selection opens.
        await app.press(Key.ArrowRight);
        await waitForCurrent(app, "IMG_0003.jpg");
        await scenario.quit();
        app = await scenario.launch();
        await app.click("继续上次选片");
        await waitForPhoto(app, photoCount - 1);
        assert.equal(await currentPhotoName(app), "IMG_0003.jpg");
      },
    );
  },
);

test(
  "a damaged photo names itself, is left out, and the order completes",
  {
    timeout: 300000,
  },
  async () => {
    await withScenario(
      "day-damaged-photo",
      { limitMs: 280000 },
      async (scenario) => {
        await writeOrderFolder(join(scenario.photoDir, "2024"), {
          count: 5,
          width: 900,
          height: 600,
        });
        // A JPEG cut short: its header reads, its image data ends half-way.
        const whole = await readdir(join(scenario.photoDir, "2024"));
        assert.ok(whole.includes("IMG_0003.jpg"));
        const bytes = await readFile(
          join(scenario.photoDir, "2024", "IMG_0003.jpg"),
        );
        await writeFile(
          join(scenario.photoDir, "2024", "IMG_0003.jpg"),
          bytes.subarray(0, 2000),
        );

        const app = await scenario.launch();
        await prepareSelection(app, {
          orderNumber: "KV-E2E-DAMAGED",
          expectFailure: true,
        });
        assert.equal(
          await app.textOf(".setup-error"),
          "无法读取照片: 2024/IMG_0003.jpg",
        );
        assert.equal(
          await app.execute(
            "return !!document.querySelector('.customer-viewer');",
          ),
          false,
        );
        await app.screenshot("setup-damaged-photo");

        await app.click("排除此照片后继续");
        assert.equal(await waitForPhoto(app, 4), "1 / 4");
        // Only the session made without the damaged photo can be resumed.
        const [resumable] = await scenario.sql(
          "SELECT s.id, count(p.photo_key) AS photos FROM local_sessions s JOIN local_photos p " +
            "ON p.session_id = s.id WHERE s.id NOT IN (SELECT session_id FROM session_sources " +
            "WHERE abandoned_at IS NOT NULL) GROUP BY s.id",
        );
        assert.equal(resumable.photos, 4);
        const latest = await scenario.cli("load_latest_resumable_session");
        assert.equal(latest.sessionId, resumable.id);
        assert.deepEqual(
          latest.photos.map((photo) => [
            photo.sequenceNumber,
            photo.displayName,
          ]),
          [
            [1, "IMG_0001.jpg"],
            [2, "IMG_0002.jpg"],
            [4, "IMG_0004.jpg"],
            [5, "IMG_0005.jpg"],
          ],
        );

        await unlock(app);
        assert.match(
          await app.textOf(".excluded-summary"),
          /已排除 1 张无法读取的照片\s*2024\/IMG_0003\.jpg/,
        );
        await app.screenshot("workbench-excluded-photo");
        await completeInWorkbench(app);
        assert.equal(
          (
            await scenario.cli("load_session_snapshot", {
              sessionId: resumable.id,
            })
          ).status,
          "completed",
        );
      },
    );
  },
);
