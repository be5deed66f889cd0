// A studio's second day with the ERP: three orders in a row without typing the device token or
// the package count again, then "订单记录" behind the admin password exports the first order again
// and reopens the second, which the ERP hears of and the customer goes on with.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { ADMIN_PASSWORD, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  SETUP,
  currentPhotoName,
  prepareSelection,
  unlock,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";
import { startScreen } from "../lib/screen.mjs";

const PHOTO_COUNT = 4;
const ORDERS = ["KV-E2E-WEEK-1", "KV-E2E-WEEK-2", "KV-E2E-WEEK-3"];

// The store's session of an order number.
async function sessionOf(scenario, orderNumber) {
  const [row] = await scenario.sql(
    `SELECT s.id, s.status, o.target_count AS target FROM local_sessions s ` +
      `JOIN session_sources o ON o.session_id = s.id WHERE s.order_id = '${orderNumber}'`,
  );
  return row;
}

// The customer hides the photo `name`; staff complete the order through the ERP.
async function hideOneAndComplete(app, scenario, orderNumber, name) {
  const { id } = await sessionOf(scenario, orderNumber);
  while ((await currentPhotoName(app)) !== name) {
    await app.press(Key.ArrowRight);
    await waitForPhoto(app);
  }
  await app.press(Key.Delete);
  await waitForStoredEvents(scenario, id, 1);
  await unlock(app);
  await app.session.click(await app.field("我已核对保留数量和照片编号"));
  await app.click("确认完成选片");
  await app.waitForText("本轮选片已完成", 60000);
  return id;
}

// From the completed order's workbench to the setup of the next one, with the ERP switched on:
// its address comes back by itself.
async function nextOrderWithErp(app, orderNumber) {
  await app.click("开始下一单");
  await app.waitForText("等待选择订单照片");
  await app.fill("订单编号", orderNumber);
  await app.session.click(await app.field("连接 ERP 自动回传"));
  await app.fill("管理员密码", ADMIN_PASSWORD);
  await app.click("选择照片文件夹");
  await app.waitForText(SETUP.folderChosen);
}

test(
  "three orders with the ERP, then the order list exports the first again and reopens the second",
  { timeout: 420000 },
  async () => {
    const screen = await startScreen("1920x1080x24");
    try {
      await withScenario(
        "week",
        { erp: true, display: screen.display, limitMs: 400000 },
        async (scenario) => {
          await writeOrderFolder(scenario.photoDir, {
            count: PHOTO_COUNT,
            width: 900,
            height: 600,
          });
          await scenario.erpControl("packages", {
            photoCounts: { [ORDERS[1]]: 3, [ORDERS[2]]: 2 },
          });
          let app = await scenario.launch();

          // The first order: the address and the token typed once.
          await prepareSelection(app, {
            orderNumber: ORDERS[0],
            erpUrl: scenario.erpUrl,
            photoCount: PHOTO_COUNT,
          });
          const first = await hideOneAndComplete(
            app,
            scenario,
            ORDERS[0],
            "IMG_0002.jpg",
          );

          // The second: the saved token, and the package count from the ERP's order.
          await nextOrderWithErp(app, ORDERS[1]);
          assert.equal(
            await app.textOf(".saved-token-line span"),
            "使用已保存的设备令牌 ···· cdef",
          );
          assert.equal(
            await app.execute(
              "return document.querySelector('.erp-fields input[type=password]');",
            ),
            null,
          );
          await app.screenshot("setup-saved-token");
          await app.click("生成高速预览");
          await waitForPhoto(app, PHOTO_COUNT);
          assert.equal((await sessionOf(scenario, ORDERS[1])).target, 3);
          const second = await hideOneAndComplete(
            app,
            scenario,
            ORDERS[1],
            "IMG_0001.jpg",
          );

          // The third: a typed count other than the ERP's waits for staff to choose.
          await nextOrderWithErp(app, ORDERS[2]);
          await app.fill("套餐张数", "10");
          await app.click("生成高速预览");
          await app.waitForText("ERP 套餐为 2 张");
          await app.waitForText(
            "套餐张数与 ERP 不同：请确认套餐张数后再生成高速预览",
          );
          await app.screenshot("setup-erp-package-choice");
          await app.click("改用 ERP 套餐");
          await app.click("生成高速预览");
          await waitForPhoto(app, PHOTO_COUNT);
          assert.equal((await sessionOf(scenario, ORDERS[2])).target, 2);
          const third = (await sessionOf(scenario, ORDERS[2])).id;
          await poll(
            async () => (await scenario.erpState()).sessions[third],
            "the ERP to know the third order",
          );

          // The next morning: the list, behind the admin password.
          await scenario.quit();
          app = await scenario.launch();
          await app.click("订单记录");
          const field = await app.waitFor(
            '.unlock-sheet input[type="password"]',
          );
          await app.session.type(field, ADMIN_PASSWORD);
          await app.click("解锁管理模式");
          await app.waitFor(".order-list tbody tr");
          const rows = await app.execute(
            `return [...document.querySelectorAll(".order-list tbody tr")].map((row) =>
              [...row.cells].slice(0, 5).map((cell) => cell.innerText.trim()).filter((text, index) => index !== 1));`,
          );
          assert.deepEqual(rows, [
            [ORDERS[2], "保留 4 / 共 4", "进行中", "已同步"],
            [ORDERS[1], "保留 3 / 共 4", "已完成", "已同步"],
            [ORDERS[0], "保留 3 / 共 4", "已完成", "已同步"],
          ]);
          await app.screenshot("order-list");

          // The first order exported again.
          await app.click(`再次导出 ${ORDERS[0]}`);
          await app.waitForText("CSV 和 TXT 已导出");
          const csv = await readFile(
            join(scenario.exportDir, "selection.csv"),
            "utf8",
          );
          // The first order's own selection: IMG_0002 was the one it hid.
          assert.deepEqual(
            csv
              .trim()
              .split("\r\n")
              .slice(1)
              .map((line) => line.split(",")[1]),
            ["IMG_0001.jpg", "IMG_0003.jpg", "IMG_0004.jpg"],
          );

          // The second reopened: the ERP hears of it and the customer goes on.
          await app.click(`重新打开此单 ${ORDERS[1]}`);
          await waitForPhoto(app, PHOTO_COUNT - 1);
          const reopened = await poll(async () => {
            const held = (await scenario.erpState()).sessions[second];
            return held?.session.status === "reopened" ? held : false;
          }, "the ERP to hear of the reopening");
          assert.deepEqual(
            reopened.events.map((event) => [event.type, event.deliveries]),
            [
              ["photo_hidden", 1],
              ["session_reopened", 1],
            ],
          );
          const snapshot = await scenario.cli("load_session_snapshot", {
            sessionId: second,
          });
          assert.equal(snapshot.status, "reopened");
          await app.press(Key.Delete);
          await waitForStoredEvents(scenario, second, 4);
          await poll(
            async () =>
              (await scenario.erpState()).sessions[second].events.length === 3,
            "the hide after the reopening at the ERP",
          );
          // The first order was only exported: nothing new in its log.
          await waitForStoredEvents(scenario, first, 2);
          assert.deepEqual(await app.pageErrors(), []);
        },
      );
    } finally {
      await screen.stop();
    }
  },
);
