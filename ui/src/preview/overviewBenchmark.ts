// The overview's benchmark, run by tools/measure-viewer.sh overview-benchmark
// in headless Chromium: a session of 1,000 photos with real JPEG thumbnails,
// the time from the overview key to the first frame that shows the sheet, and
// from scrolling one screen to the first frame with that screen's rows drawn.
// Results go to the console as one line beginning "KAVRI-BENCH".

import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";

const PHOTO_COUNT = 1000;
const DISTINCT_THUMBNAILS = 20;
const OPENINGS = 5;
const SCROLLED_SCREENS = 10;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function report(line: object): void {
  console.log(`KAVRI-BENCH ${JSON.stringify(line)}`);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

async function makeThumbnail(seed: number): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = 320;
  canvas.height = 213;
  const context = canvas.getContext("2d")!;
  context.fillStyle = `hsl(${seed * 37} 50% 40%)`;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = "#fff";
  context.font = "600 64px sans-serif";
  context.fillText(`#${seed}`, 40, 120);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob!), "image/jpeg", 0.85));
}

/** Milliseconds from `act` to the end of the first frame painted after `done()` holds. */
async function timeToFrame(act: () => void, done: () => boolean): Promise<number> {
  const startedAt = performance.now();
  act();
  while (!done()) await nextFrame();
  // The frame after the change is the one that shows it.
  await nextFrame();
  return performance.now() - startedAt;
}

const press = (key: string) =>
  window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));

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
  await pause(1000);

  const openMs: number[] = [];
  for (let opening = 0; opening < OPENINGS; opening += 1) {
    openMs.push(
      await timeToFrame(
        () => press("g"),
        () => document.querySelectorAll(".overview-cell").length > 0,
      ),
    );
    await pause(300);
    if (opening < OPENINGS - 1) {
      press("g");
      await pause(300);
    }
  }
  const drawnCells = document.querySelectorAll(".overview-cell").length;

  const scroller = document.querySelector(".overview-scroll") as HTMLElement;
  const scrollMs: number[] = [];
  for (let screen = 1; screen <= SCROLLED_SCREENS; screen += 1) {
    const target = screen * scroller.clientHeight;
    const firstRowTop = (cell: Element) => parseFloat((cell as HTMLElement).style.top);
    scrollMs.push(
      await timeToFrame(
        () => {
          scroller.scrollTop = target;
        },
        () =>
          [...document.querySelectorAll(".overview-cell")].some(
            (cell) => firstRowTop(cell) >= target + scroller.clientHeight - 200,
          ),
      ),
    );
    await pause(200);
  }
  const round = (values: number[]) => values.map((value) => Math.round(value * 10) / 10);
  report({
    photos: PHOTO_COUNT,
    drawnCells,
    openMs: round(openMs),
    openMedian: Math.round(median(openMs) * 10) / 10,
    scrollScreenMs: round(scrollMs),
    scrollScreenMedian: Math.round(median(scrollMs) * 10) / 10,
  });
  report({ done: true });
}

export function installOverviewBenchmark(): void {
  const session = makeSnapshot({ orderId: "KV-BENCH-1000", photos: makePhotos(PHOTO_COUNT) });
  const cache = makeCache(session);
  const thumbnails: string[] = [];
  const ready = (async () => {
    for (let seed = 0; seed < DISTINCT_THUMBNAILS; seed += 1) {
      thumbnails.push(URL.createObjectURL(await makeThumbnail(seed)));
    }
    report({ generated: thumbnails.length });
  })();
  const paths = new Map(cache.photos.map((photo, index) => [photo.thumbnail.path, index]));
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
  host.assetUrl = (path) => {
    const index = paths.get(path);
    return index === undefined ? path : thumbnails[index % DISTINCT_THUMBNAILS]!;
  };
  void run(ready);
}
