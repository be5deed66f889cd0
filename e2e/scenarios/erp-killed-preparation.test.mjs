// An ERP order killed during its preparation keeps its ERP: the previews made again from the
// resume card, the customer's hides, and the completion all go through that ERP, every event
// arriving there exactly once and the completion verified there.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key, withScenario } from "../lib/kiosk.mjs";
import {
  crashWhilePreparing,
  startPreparation,
  unlock,
  waitForCurrent,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const PHOTO_COUNT = 16;
const ORDER_NUMBER = "KV-E2E-ERP-KILLED";

test(
  "an ERP order killed during preparation completes through its ERP",
  { timeout: 300000 },
  async () => {
    await withScenario(
      "erp-killed-preparation",
      { erp: true, limitMs: 280000 },
      async (scenario) => {
        await writeOrderFolder(scenario.photoDir, {
          count: PHOTO_COUNT,
          width: 2400,
          height: 1600,
        });
        // The package count is left empty: the preparation takes the ERP order's.
        await scenario.erpControl("packages", {
          photoCounts: { [ORDER_NUMBER]: 12 },
        });
        let app = await scenario.launch();
        await startPreparation(app, {
          orderNumber: ORDER_NUMBER,
          erpUrl: scenario.erpUrl,
        });
        const session = await crashWhilePreparing(scenario, app, PHOTO_COUNT);
        // The session already knows its ERP and its package.
        const [kept] = await scenario.sql(
          `SELECT erp_base_url AS erp, target_count AS target FROM session_sources ` +
            `WHERE session_id = '${session.id}'`,
        );
        assert.deepEqual(kept, { erp: scenario.erpUrl, target: 12 });

        app = await scenario.launch();
        await app.waitForText("重新生成预览");
        await app.click("重新生成预览");
        assert.equal(
          await waitForPhoto(app, PHOTO_COUNT),
          `1 / ${PHOTO_COUNT}`,
        );

        // The customer browses and hides two photos.
        await app.press(Key.Delete);
        await waitForCurrent(app, "IMG_0002.jpg");
        await app.press(Key.ArrowRight);
        await waitForCurrent(app, "IMG_0003.jpg");
        await app.press(Key.Delete);
        const hides = await waitForStoredEvents(scenario, session.id, 2);

        await unlock(app);
        assert.equal(
          await app.execute(
            "return document.body.innerText.includes('条待同步');",
          ),
          false,
        );
        assert.match(await app.textOf(".admin-summary"), /立即同步 ERP/);
        assert.match(await app.textOf(".count-strip"), /套餐目标\s*12/);
        await app.screenshot("workbench-erp-after-regenerate");
        await app.session.click(await app.field("我已核对保留数量和照片编号"));
        await app.click("确认完成选片");
        await app.waitForText("本轮选片已完成", 60000);

        // The ERP holds each hide once, in order, and completed the session itself.
        const held = (await scenario.erpState()).sessions[session.id];
        assert.ok(held, "the ERP knows the session");
        assert.deepEqual(
          held.events.map((event) => [
            event.sequence,
            event.clientEventId,
            event.deliveries,
          ]),
          hides.map((event) => [event.sequence, event.id, 1]),
        );
        assert.equal(held.session.status, "completed");
        assert.equal(held.session.hiddenCount, 2);
        assert.equal(held.session.orderId, `erp-${ORDER_NUMBER}`);

        // Locally: completed after the ERP, nothing left waiting, the completion never posted.
        const snapshot = await scenario.cli("load_session_snapshot", {
          sessionId: session.id,
        });
        assert.equal(snapshot.status, "completed");
        assert.equal(snapshot.pendingSyncCount, 0);
        assert.equal(snapshot.lastSequence, 3);
        assert.ok(
          !held.events.some((event) => event.type === "session_completed"),
        );
        assert.deepEqual(await app.pageErrors(), []);
      },
    );
  },
);
