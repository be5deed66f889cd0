// What the benchmarks of the real window share: medians and summaries, the load average, and
// probes that time, inside the page, from an input to the frame after what it brought is shown.
import { copyFile, mkdir, readdir, rm } from "node:fs/promises";
import { loadavg } from "node:os";
import { join } from "node:path";
import { poll } from "./kiosk.mjs";
import { writeOrderFolder } from "./photos.mjs";

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
export const load = () => loadavg()[0].toFixed(2);
export const summary = (values) =>
  `median ${median(values).toFixed(1)} ms, min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)} (n=${values.length})`;
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Eight distinct photos (every EXIF orientation), copied to fill a folder of `count`. */
export async function writeCopiedFolder(folder, { count, width, height }) {
  const seeds = join(folder, "..", "seeds");
  await writeOrderFolder(seeds, { count: 8, width, height });
  const seedNames = (await readdir(seeds)).sort();
  await mkdir(folder, { recursive: true });
  for (let index = 1; index <= count; index += 1) {
    const target = join(folder, `IMG_${String(index).padStart(4, "0")}.jpg`);
    await copyFile(join(seeds, seedNames[(index - 1) % seedNames.length]), target);
  }
  await rm(seeds, { recursive: true });
}

/**
 * Installs a one-shot probe: the time from the next `event` (a key by default) to the first frame
 * after `doneScript` (an expression, checked each frame) turns true. `window.__perf` is the probe.
 */
export function armProbe(app, doneScript, event = "keydown") {
  return app.execute(`
    window.__perf = {};
    const probe = window.__perf;
    addEventListener(${JSON.stringify(event)}, () => {
      probe.start = performance.now();
      const check = () => {
        if (${doneScript}) requestAnimationFrame(() => (probe.ms = performance.now() - probe.start));
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, { capture: true, once: true });`);
}

export function probeResult(app) {
  return poll(() => app.execute("return window.__perf.ms ?? null;"), "the probe", 60000, 20);
}

export const PREVIEW_SHOWS = (name) =>
  `(() => { const image = document.querySelector('[data-testid="screen-preview"]');
     return !!image && image.alt === ${JSON.stringify(name)} && image.complete && image.naturalWidth > 0; })()`;

/**
 * The images matched by `images` (a selector) that cross the box of `area` (a selector) are loaded
 * and decoded: what a person sees there. Checked each frame by a probe; the decoding is asked for
 * once, when all are loaded.
 */
export const IMAGES_SHOWN = (images, area) => `(() => {
     const box = document.querySelector(${JSON.stringify(area)})?.getBoundingClientRect();
     const crosses = (rect) => box && rect.right > box.left && rect.left < box.right && rect.bottom > box.top && rect.top < box.bottom;
     const shown = [...document.querySelectorAll(${JSON.stringify(images)})].filter((image) => crosses(image.getBoundingClientRect()));
     if (shown.length === 0 || !shown.every((image) => image.complete && image.naturalWidth > 0)) return false;
     const probe = window.__perf;
     probe.decoding ??= Promise.all(shown.map((image) => image.decode().catch(() => undefined))).then(() => (probe.decoded = true));
     return probe.decoded === true; })()`;

/** The tiles on screen (those crossing the stage), loaded and decoded. */
export const TILES_SHOWN = IMAGES_SHOWN(
  '[data-testid="tile-layer"] img',
  '[data-testid="viewer-stage"]',
);

/** The Xvfb screen that e2e/perf starts. */
export const DISPLAY = { width: 1440, height: 900 };

/**
 * A session of every photo of `folder` made and prepared through the command-line tool in
 * `scenario`'s store and cache; answers the seconds of the preparation alone.
 */
export async function prepareThroughCli(scenario, folder, orderId) {
  const sessionId = "00000000-0000-4000-8000-000000000001";
  const scanned = await scenario.cli("scan_photo_folder", {
    input: { sessionId, folderPath: folder },
  });
  // A cache is prepared only for a session whose photos the folder holds.
  await scenario.cli("create_local_session", {
    input: {
      id: sessionId,
      orderId,
      createdAt: new Date().toISOString(),
      photos: scanned.map(({ photoKey, sequenceNumber, displayName }) => ({
        photoKey,
        sequenceNumber,
        displayName,
      })),
      folderPath: folder,
    },
  });
  const started = performance.now();
  await scenario.cli("prepare_session_cache", {
    input: { sessionId, folderPath: folder, cacheRoot: scenario.cacheDir, displayPixels: DISPLAY },
  });
  return (performance.now() - started) / 1000;
}
