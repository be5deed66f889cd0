// Previews are never rendered twice and never fill the disk: a preparation killed half-way is
// finished by rendering only the missing photos, leaving a damaged photo out renders nothing again,
// and the retention rule removes a completed order's previews while a resumable order keeps its own.
import assert from "node:assert/strict";
import { readFile, readdir, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { poll, withScenario } from "../lib/kiosk.mjs";
import {
  launchPrepared,
  onlySession,
  prepareSelection,
  startPreparation,
  unlock,
  waitForPhoto,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

/** Photo key → the inode of its thumbnail, for the photos of a cache directory that are done. */
async function finishedPhotos(directory) {
  const done = new Map();
  for (const entry of await readdir(directory, { withFileTypes: true }).catch(
    () => [],
  )) {
    if (!entry.isDirectory()) continue;
    const photo = join(directory, entry.name);
    // A photo's record is written once its products are on the disk.
    const record = await stat(join(photo, "record.json")).catch(() => null);
    if (record === null) continue;
    done.set(entry.name, (await stat(join(photo, "thumbnail.jpg"))).ino);
  }
  return done;
}

/** The inode of every product file below a cache directory, by path below it. */
async function productInodes(directory) {
  const inodes = new Map();
  for (const entry of await readdir(directory, {
    recursive: true,
    withFileTypes: true,
  })) {
    if (!entry.isFile() || !entry.name.endsWith(".jpg")) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    inodes.set(path.slice(directory.length), (await stat(path)).ino);
  }
  return inodes;
}

test(
  "a kill half-way, then 重新生成预览 renders only the missing photos",
  { timeout: 300000 },
  async () => {
    await withScenario(
      "previews-killed-half-way",
      { limitMs: 280000 },
      async (scenario) => {
        const photoCount = 16;
        await writeOrderFolder(scenario.photoDir, {
          count: photoCount,
          width: 2400,
          height: 1600,
        });
        let app = await scenario.launch();
        await startPreparation(app, { orderNumber: "KV-E2E-HALF" });
        // The count beside the bar says when half of the photos are done.
        const count = await poll(
          async () => {
            const text = await app.execute(
              `return document.querySelector(".setup-progress-text")?.innerText ?? "";`,
            );
            const done = /已完成 (\d+) \/ 16/.exec(text);
            return done && Number(done[1]) >= photoCount / 2 ? text : false;
          },
          "half of the previews",
          120000,
          20,
        );
        assert.match(count, /^已完成 \d+ \/ 16( · 约剩 (\d+ 分 )?\d+ 秒)?$/);
        await app.screenshot("previews-half-way");
        await scenario.crash();

        const session = await onlySession(scenario);
        const staging = join(scenario.cacheDir, `.${session.id}.preparing`);
        const done = await finishedPhotos(staging);
        assert.ok(
          done.size >= photoCount / 2 && done.size < photoCount,
          `${done.size} photos done`,
        );

        app = await scenario.launch();
        await app.waitForText("重新生成预览");
        await app.click("重新生成预览");
        assert.equal(await waitForPhoto(app, photoCount), `1 / ${photoCount}`);

        // The photos done before the kill are the same files; only the others were written.
        const live = join(scenario.cacheDir, session.id);
        const after = await finishedPhotos(live);
        assert.equal(after.size, photoCount);
        let rendered = 0;
        for (const [key, inode] of after) {
          if (done.has(key))
            assert.equal(inode, done.get(key), `${key} was rendered again`);
          else rendered += 1;
        }
        assert.equal(rendered, photoCount - done.size);
        console.log(
          `previews: ${done.size} taken from disk, ${rendered} rendered after the kill`,
        );
      },
    );
  },
);

test(
  "leaving a damaged photo out renders nothing again",
  { timeout: 300000 },
  async () => {
    await withScenario(
      "previews-exclusion",
      { limitMs: 280000 },
      async (scenario) => {
        await writeOrderFolder(scenario.photoDir, {
          count: 6,
          width: 1800,
          height: 1200,
        });
        // The last photo cut short: its header reads, its image data ends early. Sorted last, it
        // starts after every other photo, which all finish.
        const last = join(scenario.photoDir, "IMG_0006.jpg");
        await writeFile(last, (await readFile(last)).subarray(0, 2000));
        const app = await scenario.launch();
        await startPreparation(app, { orderNumber: "KV-E2E-EXCLUDE" });
        await app.waitForText("无法读取照片: IMG_0006.jpg", 120000);
        const first = await onlySession(scenario);
        const firstProducts = await productInodes(
          join(scenario.cacheDir, `.${first.id}.preparing`),
        );
        assert.equal(firstProducts.size > 0, true);

        await app.click("排除此照片后继续");
        assert.equal(await waitForPhoto(app, 5), "1 / 5");
        const sessions = await scenario.sql(
          "SELECT id FROM local_sessions ORDER BY created_at",
        );
        const second = sessions.find((row) => row.id !== first.id);
        const products = await productInodes(
          join(scenario.cacheDir, second.id),
        );
        const firstInodes = new Set(firstProducts.values());
        const written = [...products].filter(
          ([, inode]) => !firstInodes.has(inode),
        );
        assert.deepEqual(
          written,
          [],
          "no product of the five photos was written again",
        );
        assert.equal(products.size, firstProducts.size);
      },
    );
  },
);

test(
  "the retention rule removes a completed order's previews and keeps a resumable one",
  { timeout: 300000 },
  async () => {
    await withScenario(
      "previews-retention",
      { limitMs: 280000 },
      async (scenario) => {
        let app = await launchPrepared(scenario, {
          orderNumber: "KV-E2E-DONE",
          photos: { count: 4, width: 900, height: 600 },
        });
        const done = await onlySession(scenario);
        // Staff keep finished orders' previews for 0 days.
        await unlock(app);
        await app.click("设置");
        await app.fill("预览缓存保留天数", "0");
        await app.click("保存天数");
        await app.waitForText("已保存，下次回到准备页面时生效");
        await app.screenshot("workbench-cache-retention");
        await scenario.quit();
        await scenario.cli("append_selection_event", {
          event: {
            id: "00000000-0000-4000-8000-00000000d0e1",
            sessionId: done.id,
            sequenceNumber: 1,
            eventType: "session_completed",
            payloadJson: "{}",
            createdAt: new Date().toISOString(),
          },
        });

        // The next order is cut short: it can be resumed, so its previews stay.
        app = await scenario.launch();
        await prepareSelection(app, {
          orderNumber: "KV-E2E-OPEN",
          photoCount: 4,
        });
        const open = (
          await scenario.sql(
            `SELECT id FROM local_sessions WHERE id != '${done.id}'`,
          )
        )[0];
        await scenario.crash();

        app = await scenario.launch();
        await poll(
          async () => !(await scenario.sessionDirs()).includes(done.id),
          "the completed order's previews to go",
          60000,
        );
        assert.ok((await scenario.sessionDirs()).includes(open.id));
        await app.waitForText("预览缓存 ");
        await app.screenshot("setup-disk-line");
        await app.click("继续上次选片");
        assert.equal(await waitForPhoto(app, 4), "1 / 4");
      },
    );
  },
);
