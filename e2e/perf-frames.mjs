// What the customer sees between photos, watched on the real screen (not part of `make test`;
// run through `e2e/perf frames`). For each compositing policy: the start-up to the first painted
// frame, then 50 steps to the next (preloaded) photo in customer mode, sampled by
// bench/frame_probe.cpp (black frames, key → first and last frame of the new photo), and the
// same probe on a bare WebKitGTK page swapping two decoded images (bench/bare_swap.cpp), the
// yardstick of what WebKit itself needs.
import { execFile, spawn } from "node:child_process";
import { readdir } from "node:fs/promises";
import { loadavg } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { APP_BINARY, Scenario } from "./lib/kiosk.mjs";
import { onlySession, prepareSelection, waitForLock } from "./lib/flows.mjs";
import { writeOrderFolder } from "./lib/photos.mjs";

const run = promisify(execFile);
const BUILD_DIR = join(import.meta.dirname, "..", process.env.BUILD_DIR ?? "build");
const PROBE = join(BUILD_DIR, "bench", "kavri-frame-probe");
const BARE = join(BUILD_DIR, "bench", "kavri-bare-swap");
const STEPS = Number(process.env.PERF_STEPS ?? 50);
const PHOTOS = Number(process.env.PERF_PHOTOS ?? 60);
const POLICIES = (process.env.PERF_POLICIES ?? "off,on").split(",");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

// The environment of one policy. Compositing is tried without WEBKIT_DISABLE_DMABUF_RENDERER,
// which silently turns it off.
function policyEnv(base, policy) {
  const env = { ...base, KAVRI_COMPOSITING: policy };
  delete env.WEBKIT_DISABLE_DMABUF_RENDERER;
  return env;
}

async function probe(env) {
  const { stdout } = await run(PROBE, [String(STEPS), "Right", "450", "500"], {
    env,
    timeout: STEPS * 2000 + 30000,
  });
  return stdout.trim().split("\n").map((line) => JSON.parse(line));
}

// Key → first frame of the new photo, of each step that changed the picture.
const firstFrames = (steps) => steps.filter((step) => step.changed).map((step) => step.firstMs);

function describe(steps) {
  const changed = steps.filter((step) => step.changed);
  const firsts = firstFrames(steps);
  const lasts = changed.map((step) => step.lastMs);
  const black = steps.filter((step) => step.blackSamples > 0);
  const ms = (value) => (value === undefined ? "-" : `${value.toFixed(0)} ms`);
  return (
    `${black.length}/${steps.length} steps with a black frame` +
    ` (${steps.reduce((sum, step) => sum + step.blackMs, 0).toFixed(0)} ms black in all);` +
    ` key → first frame median ${ms(percentile(firsts, 0.5))}, p90 ${ms(percentile(firsts, 0.9))},` +
    ` max ${ms(Math.max(...firsts))}; key → last frame median ${ms(percentile(lasts, 0.5))};` +
    ` ${changed.length}/${steps.length} steps changed the picture`
  );
}

// Start to the first painted frame (the application's benchmark switch), three times.
async function startUp(env) {
  const times = [];
  for (let run = 0; run < 3; run += 1) {
    const started = performance.now();
    await new Promise((resolve, reject) => {
      const child = spawn(APP_BINARY, [], {
        env: { ...env, KAVRI_BENCH_FIRST_FRAME: "1" },
        stdio: ["ignore", "pipe", "ignore"],
      });
      child.stdout.on("data", (chunk) => {
        if (String(chunk).includes("first-frame")) times.push(performance.now() - started);
      });
      child.once("exit", resolve);
      child.once("error", reject);
    });
  }
  return `median ${percentile(times, 0.5).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(", ")})`;
}

async function measure(policy, figures) {
  const scenario = await Scenario.start(`frames-${policy}`);
  const baseEnv = scenario.env.bind(scenario);
  scenario.env = (extra) => policyEnv(baseEnv(extra), policy);
  try {
    figures[`${policy}: start to first frame`] = await startUp(scenario.env());
    await writeOrderFolder(scenario.photoDir, { count: 8, width: 3000, height: 2000 });
    // Eight distinct photos repeated: neighbours always differ.
    const names = (await readdir(scenario.photoDir)).sort();
    const { copyFile } = await import("node:fs/promises");
    for (let index = 9; index <= PHOTOS; index += 1) {
      await copyFile(
        join(scenario.photoDir, names[(index - 1) % 8]),
        join(scenario.photoDir, `IMG_${String(index).padStart(4, "0")}.jpg`),
      );
    }
    const app = await scenario.launch();
    await prepareSelection(app, { orderNumber: "KV-FRAMES", photoCount: PHOTOS });
    await waitForLock(app, true);
    await sleep(1500);
    const viewer = await probe(scenario.env());
    figures[`${policy}: viewer, next photo`] = describe(viewer);

    // The bare page, on the screen previews of the first two photos (neighbours, so distinct).
    const { id: sessionId } = await onlySession(scenario);
    const first = await scenario.sql(
      `SELECT photo_key AS photoKey FROM local_photos WHERE session_id = '${sessionId}' ` +
        "ORDER BY sequence_number LIMIT 2",
    );
    const keys = first.map(({ photoKey }) =>
      join(scenario.cacheDir, sessionId, photoKey, "screen-preview.jpg"),
    );
    await scenario.quit();
    const bare = spawn(BARE, [keys[0], keys[1]], {
      env: scenario.env(),
      stdio: ["ignore", "pipe", "ignore"],
    });
    try {
      await new Promise((resolve, reject) => {
        bare.stdout.on("data", (chunk) => String(chunk).includes("ready") && resolve());
        bare.once("exit", () => reject(new Error("the bare page ended")));
      });
      await sleep(1500);
      const yardstick = await probe(scenario.env());
      figures[`${policy}: bare WebKitGTK swap`] = describe(yardstick);
      const appMs = percentile(firstFrames(viewer), 0.5);
      const bareMs = percentile(firstFrames(yardstick), 0.5);
      figures[`${policy}: next photo / bare page, key → first frame`] =
        appMs === undefined || bareMs === undefined
          ? "no step changed the picture"
          : `${(appMs / bareMs).toFixed(2)} (${appMs.toFixed(0)} / ${bareMs.toFixed(0)} ms ` +
            `medians; goal <= 1.10; load ${loadavg()[0].toFixed(2)})`;
    } finally {
      bare.kill("SIGTERM");
    }
  } finally {
    await scenario.dispose();
  }
}

const figures = {};
for (const policy of POLICIES) {
  try {
    await measure(policy, figures);
  } catch (error) {
    figures[`${policy}: failed`] = error.message;
  }
}
console.log(
  Object.entries(figures)
    .map(([name, value]) => `${name}: ${value}`)
    .join("\n"),
);
