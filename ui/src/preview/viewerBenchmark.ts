// The viewer's paint benchmark, run by tools/measure-viewer.sh in headless
// Chromium: 2880 × 1800 JPEG previews are made on a canvas, customer mode is
// entered, and the time from a next-key press to the new preview's first
// paint is measured, first for preloaded neighbours, then for cold photos
// (with preloading switched off). Results go to the console as one line
// beginning "KAVRI-BENCH".

import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";

const WIDTH = 2880;
const HEIGHT = 1800;
const PHOTO_COUNT = 24;
const PRELOADED_STEPS = 8;
const COLD_FROM = 12;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A noisy gradient, so that the JPEG's size and decoding work are like a photo's. */
async function makeJpeg(seed: number): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const context = canvas.getContext("2d")!;
  const pixels = context.createImageData(WIDTH, HEIGHT);
  const data = pixels.data;
  let random = seed * 2654435761;
  for (let y = 0; y < HEIGHT; y += 1) {
    for (let x = 0; x < WIDTH; x += 1) {
      random = (random * 1103515245 + 12345) >>> 0;
      const noise = (random >>> 24) % 24;
      const at = (y * WIDTH + x) * 4;
      data[at] = ((x * 255) / WIDTH + seed * 40 + noise) & 255;
      data[at + 1] = ((y * 255) / HEIGHT + noise) & 255;
      data[at + 2] = (((x + y) * 128) / WIDTH + noise) & 255;
      data[at + 3] = 255;
    }
  }
  context.putImageData(pixels, 0, 0);
  context.fillStyle = "#fff";
  context.font = "600 320px sans-serif";
  context.fillText(`#${seed}`, 200, 600);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob!), "image/jpeg", 0.9));
}

function report(line: object): void {
  console.log(`KAVRI-BENCH ${JSON.stringify(line)}`);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** How many new previews were already loaded when they were put on the page. */
let completeAtCommit = 0;

const CURRENT_PREVIEW = '[data-testid="screen-preview"]';

/** Resolves with the paint time of the next screen preview shown (a new element or a kept one). */
function nextPreviewPaint(): Promise<number> {
  return new Promise((resolve) => {
    const before = document.querySelector(CURRENT_PREVIEW);
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries() as (PerformanceEntry & {
        renderTime: number;
        loadTime: number;
        identifier: string;
      })[]) {
        if (entry.identifier !== "bench-preview") continue;
        observer.disconnect();
        resolve(entry.renderTime || entry.loadTime);
      }
    });
    observer.observe({ type: "element", buffered: false });
    // Marks the new preview before its first paint, so the browser times it.
    const marker = new MutationObserver(() => {
      const image = document.querySelector(CURRENT_PREVIEW);
      if (!image || image === before) return;
      image.setAttribute("elementtiming", "bench-preview");
      marker.disconnect();
      if ((image as HTMLImageElement).complete) completeAtCommit += 1;
    });
    marker.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["data-testid"],
    });
  });
}

async function pressNextAndTime(): Promise<number> {
  const painted = nextPreviewPaint();
  const pressedAt = performance.now();
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
  return (await painted) - pressedAt;
}

async function run(ready: Promise<void>): Promise<void> {
  await ready;
  for (let waited = 0; waited < 5000; waited += 20) {
    const resume = [...document.querySelectorAll("button")].find(
      (button) => button.textContent === "继续上次选片",
    );
    if (resume) {
      resume.click();
      break;
    }
    await pause(20);
  }
  while (!document.querySelector(".screen-preview")) await pause(20);
  await pause(1500);

  completeAtCommit = 0;
  const preloaded: number[] = [];
  for (let step = 0; step < PRELOADED_STEPS; step += 1) {
    preloaded.push(await pressNextAndTime());
    // Time for the neighbours of the new photo to load and decode.
    await pause(1200);
  }

  // From here on nothing is requested ahead: every photo is loaded on demand.
  (window as unknown as { Image: unknown }).Image = class {
    decoding = "";
    src = "";
    decode() {
      return Promise.resolve();
    }
  };
  while (
    document
      .querySelector(".viewer-header")
      ?.lastElementChild?.textContent?.startsWith(`${COLD_FROM} `) === false
  ) {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    await pause(300);
  }
  await pause(500);
  const preloadedComplete = completeAtCommit;
  completeAtCommit = 0;
  const cold: number[] = [];
  for (let photo = COLD_FROM; photo < PHOTO_COUNT; photo += 1) {
    cold.push(await pressNextAndTime());
    await pause(600);
  }
  const round = (values: number[]) => values.map((value) => Math.round(value * 10) / 10);
  report({
    preview: `${WIDTH}x${HEIGHT}`,
    devicePixelRatio: window.devicePixelRatio,
    preloadedMs: round(preloaded),
    preloadedMedian: Math.round(median(preloaded) * 10) / 10,
    preloadedLoadedBeforeShown: `${preloadedComplete}/${preloaded.length}`,
    coldMs: round(cold),
    coldMedian: Math.round(median(cold) * 10) / 10,
    coldLoadedBeforeShown: `${completeAtCommit}/${cold.length}`,
  });
  report({ done: true });
}

export function installViewerBenchmark(): void {
  const session = makeSnapshot({ orderId: "KV-BENCH", photos: makePhotos(PHOTO_COUNT) });
  const cache = makeCache(session);
  const urls = new Map<string, string>();
  const ready = (async () => {
    for (const [index, photo] of cache.photos.entries()) {
      urls.set(photo.screenPreview.path, URL.createObjectURL(await makeJpeg(index + 1)));
    }
    report({ generated: urls.size });
  })();
  const host = installFakeHost({
    commands: {
      load_latest_resumable_session: async () => {
        await ready;
        return session;
      },
      load_session_cache: () => cache,
      enter_customer_lock: () => null,
    },
  });
  host.assetUrl = (path) => urls.get(path) ?? path;
  void run(ready);
}
