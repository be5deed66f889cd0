// The staff's own screens: the workbench's lists with their thumbnails, and the kept originals
// handed to the retoucher as a copy that matches the sources byte for byte.
import assert from "node:assert/strict";
import { mkdir, readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  fillErpFields,
  onlySession,
  prepareSelection,
  unlock,
  waitForCurrent,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const ERROR_COLOUR = "rgb(255, 156, 143)"; // #ff9c8f

// Every thumbnail in `css` has loaded from the cache; answers how many there are.
function loadedThumbnails(app, css) {
  return app.execute(
    `const images = [...document.querySelectorAll(arguments[0] + " img.photo-thumb")];
     return images.every((image) => image.complete && image.naturalWidth > 0 &&
       image.src.startsWith("asset:")) ? images.length : -1;`,
    [css],
  );
}

async function waitForThumbnails(app, css, count) {
  await poll(async () => (await loadedThumbnails(app, css)) === count, `${count} thumbnails in ${css}`);
}

test(
  "the workbench's lists show thumbnails; the kept originals are copied byte for byte",
  { timeout: 300000 },
  async () => {
    await withScenario("staff-originals", { limitMs: 280000 }, async (scenario) => {
      await writeOrderFolder(scenario.photoDir, { count: 4, width: 900, height: 600 });
      // The folder dialog answers the order's folder at setup, and the retoucher's folder once
      // the application is started again for the workbench.
      const retouch = join(scenario.exportDir, "retouch");
      await mkdir(retouch);
      let app = await scenario.launch();
      await prepareSelection(app, { orderNumber: "KV-E2E-ORIGINALS", photoCount: 4 });
      const { id: sessionId } = await onlySession(scenario);
      await app.press(Key.Delete);
      await waitForCurrent(app, "IMG_0002.jpg");
      await waitForStoredEvents(scenario, sessionId, 1);
      await scenario.quit();

      app = await scenario.launch({ folder: retouch });
      await app.waitFor(".resume-card");
      await app.click("继续上次选片");
      await waitForPhoto(app, 3);
      await unlock(app);

      await waitForThumbnails(app, ".note-list", 4);
      await app.screenshot("workbench-notes-thumbnails");
      await app.session.click(await app.button("已隐藏"));
      await waitForThumbnails(app, ".hidden-photo-list", 1);
      await app.screenshot("workbench-hidden-thumbnails");
      await app.session.click(await app.button("对比"));
      await app.session.click(
        await app.execute("return document.querySelector('.compare-picker-button');"),
      );
      await waitForThumbnails(app, ".compare-picker-list", 3);
      await app.screenshot("workbench-compare-picker-thumbnails");

      await app.session.click(await app.button("选片"));
      await app.click("导出保留原片");
      await app.waitForText("已复制并校验 3 张原片", 60000);
      await app.screenshot("workbench-originals-exported");
      const copied = (await readdir(retouch)).sort();
      assert.deepEqual(copied, [
        "IMG_0002.jpg",
        "IMG_0003.jpg",
        "IMG_0004.jpg",
        "KV-E2E-ORIGINALS-选片结果.csv",
      ]);
      for (const name of copied.filter((file) => file.endsWith(".jpg"))) {
        const [copy, source] = await Promise.all([
          readFile(join(retouch, name)),
          readFile(join(scenario.photoDir, name)),
        ]);
        assert.ok(copy.equals(source), `${name} is the original byte for byte`);
      }
      const csv = await readFile(join(retouch, "KV-E2E-ORIGINALS-选片结果.csv"), "utf8");
      assert.match(csv, /^\uFEFFsequence,filename,state,note\r\n2,IMG_0002\.jpg,kept,\r\n/);

      // The same folder again: nothing is replaced, and the refusal is shown as an error.
      await app.click("导出保留原片");
      await app.waitForText("导出保留原片失败：导出文件夹中已有同名文件");
      assert.equal(
        await app.execute(
          "return getComputedStyle(document.querySelector('.originals-export .is-error')).color;",
        ),
        ERROR_COLOUR,
      );
      assert.deepEqual((await readdir(retouch)).sort(), copied);
    });
  },
);

// Whether every element matching `css` lies wholly inside the window.
function inView(app, css) {
  return app.execute(
    `const elements = [...document.querySelectorAll(arguments[0])];
     return elements.length > 0 && elements.every((element) => {
       const box = element.getBoundingClientRect();
       return box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;
     });`,
    [css],
  );
}

test(
  "setup with the ERP open: the ERP's package count beside a typed one, everything in view",
  { timeout: 180000 },
  async () => {
    await withScenario("staff-setup", { erp: true, limitMs: 150000 }, async (scenario) => {
      await scenario.erpControl("packages", { photoCounts: { "KV-E2E-SETUP": 36 } });
      const app = await scenario.launch();
      await app.fill("订单编号", "KV-E2E-SETUP");
      await app.fill("套餐张数", "30");
      await fillErpFields(app, scenario.erpUrl);
      await app.click("测试连接");
      await app.waitForText("ERP 套餐为 36 张");
      await app.click("选择照片文件夹");
      await app.waitForText("文件夹已选择");
      assert.ok(await inView(app, ".setup-form .primary-button"), "the gold button is in view");
      assert.ok(await inView(app, ".setup-status"), "the status line is in view");
      await app.screenshot("setup-erp-package-hint");
      await app.click("改用 ERP 套餐");
      assert.equal(await app.execute("return document.querySelector('.package-field input').value;"), "36");
    });
  },
);
