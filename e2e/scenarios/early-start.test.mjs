// Browsing starts before the whole order is prepared: once the first photos are ready, staff start
// the customer early; a photo still being made is waited for and arrives in place, and the
// selection can be completed only once the whole cache is made and verified.
import assert from "node:assert/strict";
import { link, mkdir, readdir, rename, rm, stat } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { ADMIN_PASSWORD, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  SETUP,
  onlySession,
  relock,
  unlock,
  waitForPhoto,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const OFFER = "先开始浏览（其余照片在后台继续准备）";
const LARGE = 8;
const COUNT = 3 + LARGE;

/**
 * Three small photos, then eight large ones that take a second or more each: links of one large
 * file, each a photo of its own to the system (its own name, so its own key).
 */
async function writeSlowOrder(folder) {
  await writeOrderFolder(folder, { count: 3, width: 900, height: 600 });
  const large = join(folder, "..", "large");
  await mkdir(large);
  const [name] = await writeOrderFolder(large, {
    count: 1,
    width: 9000,
    height: 6000,
  });
  for (let index = 4; index <= COUNT; index += 1) {
    await link(
      join(large, name),
      join(folder, `IMG_${String(index).padStart(4, "0")}.jpg`),
    );
  }
  await rm(large, { recursive: true });
}

const shownName = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=\"screen-preview\"]')?.alt ?? null;",
  );

test(
  "start early, wait on a photo still prepared, complete once all is verified",
  { timeout: 300000 },
  async () => {
    await withScenario("early-start", { limitMs: 280000 }, async (scenario) => {
      await writeSlowOrder(scenario.photoDir);
      const app = await scenario.launch();
      await app.fill("订单编号", "KV-E2E-EARLY");
      await app.fill("管理员密码", ADMIN_PASSWORD);
      await app.click("选择照片文件夹");
      await app.waitForText(SETUP.folderChosen);
      await app.click("生成高速预览");

      await app.waitForText(OFFER, 120000);
      await app.screenshot("early-start-offer");
      await app.click(OFFER);
      assert.equal(await waitForPhoto(app, COUNT), `1 / ${COUNT}`);

      // Straight on to the last photo: the large ones before it are made first, so it waits.
      for (let place = 2; place <= COUNT; place += 1) {
        // One step at a time: a press made while a photo is still being drawn waits for it.
        await app.press(Key.ArrowRight);
        await poll(
          async () =>
            (await app.textOf(".viewer-header"))?.includes(
              `${place} / ${COUNT}`,
            ),
          `photo ${place} on screen`,
        );
      }
      await app.waitFor('[data-testid^="waiting-"]');
      assert.match(
        await app.textOf(".viewer-header"),
        new RegExp(`${COUNT} / ${COUNT}`),
      );
      assert.equal(await shownName(app), null);
      await app.screenshot("early-start-waiting");
      // Hiding what cannot be seen does nothing.
      await app.press(Key.Delete);
      assert.match(
        await app.textOf(".viewer-header"),
        new RegExp(`${COUNT} / ${COUNT}`),
      );

      // Staff see the rest still being made; completion is refused until it is whole.
      await unlock(app);
      const seen = await app.execute(`return {
        running: !!document.querySelector(".preparation-report"),
        disabled: document.querySelector(".completion-confirm input").disabled,
      };`);
      if (seen.running) assert.equal(seen.disabled, true);
      await app.screenshot("early-start-workbench");
      await relock(app);

      // The photo arrives in place.
      assert.equal(await waitForPhoto(app, COUNT), `${COUNT} / ${COUNT}`);
      assert.equal(await shownName(app), `IMG_00${COUNT}.jpg`);

      const session = await onlySession(scenario);
      await unlock(app);
      await poll(
        () =>
          app.execute(
            "return !document.querySelector('.completion-confirm input').disabled;",
          ),
        "the whole cache to be verified",
        180000,
      );
      // Completion is offered only once the cache is whole, in its place and verified.
      await stat(join(scenario.cacheDir, session.id, "manifest.json"));
      assert.equal(
        (await readdir(scenario.cacheDir)).some((name) =>
          name.endsWith(".preparing"),
        ),
        false,
      );
      await app.session.click(await app.field("我已核对保留数量和照片编号"));
      await app.click("确认完成选片");
      await app.waitForText("本轮选片已完成", 60000);
      assert.equal((await onlySession(scenario)).status, "completed");
    });
  },
);
