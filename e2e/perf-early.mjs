// The early start on a large order (not part of `make test`; run through `e2e/perf early`): from
// the setup button to the offer to start browsing, from choosing it to customer mode, and from
// the button to the first photo on screen, for each order size in PERF_EARLY_ORDERS. The photos
// are hard links of eight distinct 24-megapixel files: each link is a photo of its own to the
// system, and the disk holds eight.
import { link, mkdir, readdir, rm } from "node:fs/promises";
import { join } from "node:path";
import { ADMIN_PASSWORD, Scenario, poll } from "./lib/kiosk.mjs";
import { SETUP } from "./lib/flows.mjs";
import { writeOrderFolder } from "./lib/photos.mjs";
import { load, median } from "./lib/perfProbe.mjs";

const ORDERS = (process.env.PERF_EARLY_ORDERS ?? "200,1000")
  .split(",")
  .map(Number);
const WIDTH = Number(process.env.PERF_WIDTH ?? 6000);
const HEIGHT = Number(process.env.PERF_HEIGHT ?? 4000);
const RUNS = Math.max(1, Number(process.env.PERF_EARLY_RUNS ?? 3));
const OFFER = "先开始浏览（其余照片在后台继续准备）";
const GOAL_SECONDS = 5;

async function writeLinkedFolder(folder, seeds, count) {
  const seedNames = (await readdir(seeds)).sort();
  await mkdir(folder, { recursive: true });
  for (let index = 1; index <= count; index += 1) {
    const target = join(folder, `IMG_${String(index).padStart(4, "0")}.jpg`);
    await link(join(seeds, seedNames[(index - 1) % seedNames.length]), target);
  }
}

// One run: the button pressed, the offer taken as soon as it shows, the first photo waited for,
// all measured inside the page; seconds.
async function earlyStart(folder) {
  const scenario = await Scenario.start("perf-early");
  try {
    const app = await scenario.launch({ folder });
    await app.fill("订单编号", "KV-PERF-EARLY");
    await app.fill("管理员密码", ADMIN_PASSWORD);
    await app.click("选择照片文件夹");
    await app.waitForText(SETUP.folderChosen);
    // Runs inside the page, which takes every time itself; the test only waits for the result.
    await app.execute(`
      const offer = () => [...document.querySelectorAll("button")].find((b) => b.innerText === ${JSON.stringify(OFFER)});
      const photo = () => {
        const image = document.querySelector('[data-testid="screen-preview"]');
        return !!image && image.complete && image.naturalWidth > 0;
      };
      const failed = () => document.querySelector(".setup-error")?.innerText;
      const until = async (probe) => {
        while (!probe()) {
          if (failed()) throw new Error(failed());
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
      };
      window.__early = {};
      (async () => {
        const pressed = performance.now();
        [...document.querySelectorAll("button")].find((b) => b.innerText === "生成高速预览").click();
        await until(offer);
        const offered = performance.now();
        offer().click();
        await until(() => !!document.querySelector(".customer-viewer"));
        const handedOver = performance.now();
        await until(photo);
        const shown = performance.now();
        window.__early = { offered: (offered - pressed) / 1000, handOver: (handedOver - offered) / 1000,
                           firstPhoto: (shown - pressed) / 1000 };
      })().catch((error) => { window.__early = { error: String(error) }; });`);
    const result = await poll(
      () =>
        app.execute(
          "return Object.keys(window.__early).length ? window.__early : null;",
        ),
      "the first photo",
      180000,
      100,
    );
    if (result.error)
      throw new Error(`the early start failed: ${result.error}`);
    return result;
  } finally {
    await scenario.dispose();
  }
}

async function main() {
  const seedsScenario = await Scenario.start("perf-early-seeds");
  const lines = [];
  try {
    const seeds = join(seedsScenario.root, "seeds");
    console.log(`perf early: writing 8 photos of ${WIDTH}×${HEIGHT} …`);
    await writeOrderFolder(seeds, { count: 8, width: WIDTH, height: HEIGHT });
    for (const count of ORDERS) {
      const folder = join(seedsScenario.root, `order-${count}`);
      await writeLinkedFolder(folder, seeds, count);
      const runs = [];
      for (let run = 0; run < RUNS; run += 1) {
        const figures = await earlyStart(folder);
        console.log(
          `${count} photos, run ${run + 1}: button → offer ${figures.offered.toFixed(2)} s, ` +
            `offer → customer mode ${figures.handOver.toFixed(2)} s, button → first photo ` +
            `${figures.firstPhoto.toFixed(2)} s (load ${load()})`,
        );
        runs.push(figures);
      }
      const first = median(runs.map((r) => r.firstPhoto));
      lines.push(
        `${count} photos: button → first photo median ${first.toFixed(2)} s ` +
          `(goal <= ${GOAL_SECONDS} s: ${first <= GOAL_SECONDS ? "met" : "not met"}); ` +
          `button → offer ${median(runs.map((r) => r.offered)).toFixed(2)} s; ` +
          `offer → customer mode (the hand-over) ${median(runs.map((r) => r.handOver)).toFixed(2)} s ` +
          `(n=${RUNS}, load ${load()})`,
      );
      await rm(folder, { recursive: true });
    }
  } finally {
    await seedsScenario.dispose();
  }
  console.log(`\n${lines.join("\n")}`);
}

await main();
