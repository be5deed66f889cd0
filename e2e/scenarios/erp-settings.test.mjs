// A device token mistyped at setup: delivery stops with "设备令牌需重新配置", staff type the
// right token in the workbench's "ERP 设置", and the events waiting since then reach the ERP
// without a restart and without losing the session.
import assert from "node:assert/strict";
import { test } from "node:test";
import { DEVICE_TOKEN, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  onlySession,
  prepareSelection,
  unlock,
  waitForCurrent,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const SMALL = { count: 6, width: 900, height: 600 };
// The token the ERP issued; the one typed at setup (DEVICE_TOKEN) is not it.
const ISSUED_TOKEN = "e2e-issued-device-token-fedcba9876543210";

// The text of the workbench's ERP status tile.
function erpStatus(app) {
  return app.execute(`const tile = [...document.querySelectorAll(".status-tile")]
    .find((candidate) => candidate.innerText.startsWith("ERP 回传"));
    return tile ? tile.querySelector("strong").innerText : null;`);
}

test("a wrong device token fixed from the workbench", { timeout: 240000 }, async () => {
  await withScenario("erp-token-fixed", { erp: true }, async (scenario) => {
    await scenario.erpControl("tokens", { tokens: [ISSUED_TOKEN] });
    await writeOrderFolder(scenario.photoDir, SMALL);
    const app = await scenario.launch();
    await prepareSelection(app, {
      orderNumber: "KV-E2E-TOKEN",
      erpUrl: scenario.erpUrl,
      photoCount: 6,
    });
    const { id: sessionId } = await onlySession(scenario);

    await app.press(Key.Delete);
    await waitForCurrent(app, "IMG_0002.jpg");
    await app.press(Key.Delete);
    await waitForStoredEvents(scenario, sessionId, 2);
    await unlock(app);
    await poll(async () => (await erpStatus(app)) === "设备令牌需重新配置", "the token refusal");
    assert.equal((await scenario.erpState()).sessions[sessionId], undefined);
    await app.screenshot("workbench-token-refused");

    await app.click("ERP 设置");
    await app.fill("设备令牌", ISSUED_TOKEN);
    await app.screenshot("workbench-erp-settings");
    await app.click("保存 ERP 设置");
    await app.waitForText("ERP 设置已更新，正在重新回传");

    await poll(
      async () => (await scenario.erpState()).sessions[sessionId]?.events.length === 2,
      "the ERP to receive both hides",
      60000,
    );
    await poll(
      async () => ["已回传本批记录", "已与 ERP 同步"].includes(await erpStatus(app)),
      "the status to say delivered",
    );
    await app.screenshot("workbench-token-fixed");
    const held = (await scenario.erpState()).sessions[sessionId];
    assert.equal(held.session.hiddenCount, 2);
    assert.equal(held.session.orderId, "erp-KV-E2E-TOKEN");
    const [{ n: pending }] = await scenario.sql(
      "SELECT count(*) AS n FROM sync_queue WHERE synced_at IS NULL",
    );
    assert.equal(pending, 0);
    // The right token is the one kept, for the rest of this session and later ones.
    assert.equal(await scenario.cli("load_erp_device_token"), ISSUED_TOKEN);
    assert.notEqual(ISSUED_TOKEN, DEVICE_TOKEN);
  });
});
