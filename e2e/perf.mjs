// Performance of the real application on a large order (not part of `make test`; run through
// e2e/perf): setup to customer mode, next photo (preloaded and far), hide (key to stored event),
// tile zoom, and the memory of the whole process tree. The preparation is also timed through
// the command-line bridge alone, to show what the window adds.
import { copyFile, mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { Key, Scenario, poll } from "./lib/kiosk.mjs";
import { onlySession, prepareSelection, waitForPhoto } from "./lib/flows.mjs";
import { writeOrderFolder } from "./lib/photos.mjs";

const PHOTOS = Number(process.env.PERF_PHOTOS ?? 200);
const WIDTH = Number(process.env.PERF_WIDTH ?? 6000);
const HEIGHT = Number(process.env.PERF_HEIGHT ?? 4000);
const SAMPLES = 12;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const summary = (values) =>
  `median ${median(values).toFixed(1)} ms, min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)} (n=${values.length})`;

// Eight distinct 24-megapixel photos (every EXIF orientation), copied to fill the folder.
async function writeLargeFolder(folder) {
  const seeds = join(folder, "..", "seeds");
  await writeOrderFolder(seeds, { count: 8, width: WIDTH, height: HEIGHT });
  const seedNames = (await readdir(seeds)).sort();
  await mkdir(folder, { recursive: true });
  for (let index = 1; index <= PHOTOS; index += 1) {
    const target = join(folder, `IMG_${String(index).padStart(4, "0")}.jpg`);
    await copyFile(join(seeds, seedNames[(index - 1) % seedNames.length]), target);
  }
  await rm(seeds, { recursive: true });
}

// Resident memory of a process and its descendants (proportional set size, so shared pages
// are not counted twice).
async function treeMemoryMiB(rootPid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  let pssKiB = 0;
  const names = [];
  const visit = async (pid) => {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    pssKiB += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    names.push((await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim());
    for (const child of children.get(pid) ?? []) await visit(child);
  };
  await visit(rootPid);
  return { mib: pssKiB / 1024, processes: names };
}

// Installs a one-shot probe: the time from the next keydown to the first frame after `doneScript`
// (an expression) turns true.
function armProbe(app, doneScript) {
  return app.execute(`
    window.__perf = {};
    const probe = window.__perf;
    addEventListener("keydown", () => {
      probe.start = performance.now();
      const check = () => {
        if (${doneScript}) requestAnimationFrame(() => (probe.ms = performance.now() - probe.start));
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, { capture: true, once: true });`);
}

async function probeResult(app) {
  return poll(() => app.execute("return window.__perf.ms ?? null;"), "the probe", 60000, 20);
}

const PREVIEW_SHOWS = (name) =>
  `(() => { const image = document.querySelector('[data-testid="screen-preview"]');
     return !!image && image.alt === ${JSON.stringify(name)} && image.complete && image.naturalWidth > 0; })()`;
const TILES_SHOWN = `(() => { const tiles = [...document.querySelectorAll('[data-testid="tile-layer"] img')];
     return tiles.length > 0 && tiles.every((tile) => tile.complete && tile.naturalWidth > 0); })()`;

async function main() {
  const scenario = await Scenario.start("perf");
  const figures = {};
  try {
    const folder = scenario.photoDir;
    console.log(`perf: writing ${PHOTOS} photos of ${WIDTH}×${HEIGHT} …`);
    await writeLargeFolder(folder);

    // The backend alone, through the command-line bridge, on its own data directories.
    const cliScenario = await Scenario.start("perf-cli");
    try {
      const sessionId = "00000000-0000-4000-8000-000000000001";
      const started = performance.now();
      await cliScenario.cli("scan_photo_folder", { input: { sessionId, folderPath: folder } });
      await cliScenario.cli("prepare_session_cache", {
        input: {
          sessionId,
          folderPath: folder,
          cacheRoot: cliScenario.cacheDir,
          displayPixels: { width: 1440, height: 900 },
        },
      });
      figures.cliScanAndPrepareSeconds = (performance.now() - started) / 1000;
    } catch (error) {
      figures.cliScanAndPrepareSeconds = `failed: ${error.message}`;
    } finally {
      await cliScenario.dispose();
    }

    const app = await scenario.launch();
    const started = performance.now();
    await prepareSelection(app, { orderNumber: "KV-PERF", photoCount: PHOTOS });
    figures.setupToCustomerModeSeconds = (performance.now() - started) / 1000;
    const { id: sessionId } = await onlySession(scenario);

    // Next photo with the neighbours preloaded: one step at a time, after the preloads settle.
    const preloaded = [];
    for (let step = 0; step < SAMPLES; step += 1) {
      const next = `IMG_${String(step + 2).padStart(4, "0")}.jpg`;
      await new Promise((resolve) => setTimeout(resolve, 400));
      await armProbe(app, PREVIEW_SHOWS(next));
      await app.press(Key.ArrowRight);
      preloaded.push(await probeResult(app));
    }
    figures.nextPhotoPreloaded = summary(preloaded);

    // Hide: from the key to the event's row in the store.
    const hides = [];
    for (let sample = 0; sample < SAMPLES; sample += 1) {
      const before = (await scenario.sql(`SELECT count(*) AS n FROM selection_events`))[0].n;
      await new Promise((resolve) => setTimeout(resolve, 300));
      const pressed = performance.now();
      await app.press(Key.Delete);
      await poll(
        async () =>
          (await scenario.sql(`SELECT count(*) AS n FROM selection_events`))[0].n > before,
        "the stored hide",
        30000,
        2,
      );
      hides.push(performance.now() - pressed);
    }
    figures.hideKeyToStoredEvent = `${summary(hides)} (includes the WebDriver key and sqlite3 polling)`;

    // A far, cold photo: undo jumps back to the first hidden photo, outside the preload window.
    const far = [];
    for (let sample = 0; sample < 4; sample += 1) {
      for (let step = 0; step < 15; step += 1) await app.press(Key.ArrowRight);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const hiddenFirst = await scenario.sql(
        `SELECT p.display_name AS name FROM selection_events e JOIN local_photos p ON p.photo_key = e.photo_key AND p.session_id = e.session_id WHERE e.session_id = '${sessionId}' AND p.state = 'hidden' ORDER BY e.sequence_number DESC LIMIT 1`,
      );
      await armProbe(app, PREVIEW_SHOWS(hiddenFirst[0].name));
      await app.press(Key.Control, "z");
      far.push(await probeResult(app));
    }
    figures.nextPhotoCold = `${summary(far)} (undo back to a photo ~15 places away)`;

    // Tile zoom: from the key to every tile of the current photo painted.
    const zooms = [];
    for (let sample = 0; sample < 6; sample += 1) {
      await app.press(Key.ArrowRight);
      await waitForPhoto(app);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await armProbe(app, TILES_SHOWN);
      await app.press(Key.Space);
      zooms.push(await probeResult(app));
      await app.press(Key.Space);
    }
    figures.tileZoom = summary(zooms);

    const memory = await treeMemoryMiB(await app.pid());
    figures.memoryPssMiB = `${memory.mib.toFixed(0)} MiB over ${memory.processes.join(", ")}`;
  } finally {
    await scenario.dispose();
  }
  const text = Object.entries(figures)
    .map(([name, value]) => `${name}: ${typeof value === "number" ? value.toFixed(1) : value}`)
    .join("\n");
  console.log(`\n${text}`);
  if (process.env.PERF_OUT) await writeFile(process.env.PERF_OUT, `${text}\n`);
}

await main();
