// Start-up and bridge figures of the application window, under the X server that
// bench/shell-bench provides:
//  - start to the first painted frame of the page: "cold" is the first launch on a fresh data
//    directory (no web storage yet); "warm" is measured in alternation with a bare WebKitGTK
//    window (sandbox on, same size, same probe, same compositing policy), and each figure is the
//    median of the pairs, with the ratio of the medians. Two clocks: the probe's report two
//    animation frames after the document is parsed (which also waits for any script the page
//    runs after its first paint), and the page's own first contentful paint on the wall clock;
//  - in the page, its first contentful paint and when its script made the setup screen live;
//  - the round trip of a trivial command through kavriHost.invoke (median of 1,000).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "../tests/shell/e2e/webdriver.mjs";

const app = process.env.KAVRI_APP;
const bare = process.env.KAVRI_BARE_START;
const PAIRS = Math.max(3, Number(process.env.KAVRI_BENCH_START_PAIRS ?? 7));
const ROUND_TRIPS = 1000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const load = () => `load ${loadavg()[0].toFixed(2)}`;

// Milliseconds from spawning `binary` to its report of the first painted frame (`ms`) and to its
// first contentful paint (`paintMs`, on the wall clock the page's time origin is on), and the
// report.
function timeToFirstFrame(binary, env) {
  return new Promise((resolve, reject) => {
    const startedAtEpoch = performance.timeOrigin + performance.now();
    const started = process.hrtime.bigint();
    const child = spawn(binary, [], {
      env: { ...env, KAVRI_BENCH_FIRST_FRAME: "1" },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let painted;
    let report = "";
    child.stdout.on("data", (chunk) => {
      if (painted === undefined && chunk.toString().includes("first-frame")) {
        painted = Number(process.hrtime.bigint() - started) / 1e6;
        report = chunk.toString().trim();
      }
    });
    child.once("error", reject);
    child.once("exit", (code) => {
      if (painted === undefined) reject(new Error(`${binary} ended (${code}) unpainted`));
      else {
        const epoch = Number(report.match(/contentful-paint-epoch=([\d.]+)/)?.[1]);
        resolve({ ms: painted, paintMs: epoch - startedAtEpoch, report });
      }
    });
  });
}

const root = mkdtempSync(join(tmpdir(), "kavri-shell-bench-"));
const env = {
  ...process.env,
  XDG_DATA_HOME: join(root, "data"),
  XDG_CACHE_HOME: join(root, "cache"),
};
try {
  const cold = await timeToFirstFrame(app, env);
  console.log(`start to first painted frame, cold: ${cold.ms.toFixed(0)} ms (${load()})`);
  // The bare window runs under the policy the application chose on this machine.
  const policy = cold.report.match(/compositing=(on|off)/)?.[1] ?? "off";
  const bareEnv = { ...env, KAVRI_COMPOSITING: policy };
  await timeToFirstFrame(bare, bareEnv); // its first start warms the shared libraries' pages too
  const warm = [];
  const yardstick = [];
  for (let pair = 0; pair < PAIRS; pair += 1) {
    warm.push(await timeToFirstFrame(app, env));
    yardstick.push(await timeToFirstFrame(bare, bareEnv));
  }
  const describe = (values) =>
    `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, ` +
    `max ${Math.max(...values).toFixed(0)})`;
  for (const [clock, key] of [
    ["the probe's report", "ms"],
    ["first contentful paint", "paintMs"],
  ]) {
    const ours = warm.map((start) => start[key]);
    const bareOnes = yardstick.map((start) => start[key]);
    if (ours.some(Number.isNaN) || bareOnes.some(Number.isNaN)) {
      console.log(`start to first painted frame by ${clock}: not reported`);
      continue;
    }
    console.log(`start to first painted frame by ${clock}, warm: ${describe(ours)}`);
    console.log(`bare WebKitGTK window, sandbox on: ${describe(bareOnes)}`);
    console.log(
      `start-up / bare window by ${clock}: ${(median(ours) / median(bareOnes)).toFixed(2)} ` +
        `(goal <= 1.08; ${PAIRS} alternated pairs, compositing ${policy}, ${load()})`,
    );
  }

  const driver = await Driver.start(env);
  try {
    const session = await driver.newSession(app);
    // The page's own clock, from navigation start: its first contentful paint (index.html's
    // setup screen) and the moment the script made that screen live.
    const page = await session.execute(
      `const at = (entry) => entry === undefined ? null : Math.round(entry.startTime);
       return {
         paint: at(performance.getEntriesByName("first-contentful-paint")[0]),
         live: at(performance.getEntriesByName("kavri-live")[0]),
       };`,
    );
    console.log(
      `in the page, from navigation start: first contentful paint ${page.paint ?? "-"} ms, ` +
        `setup screen live ${page.live ?? "-"} ms (one start)`,
    );
    const answer = await session.executeAsync(
      `const times = [];
       for (let i = 0; i < 20; i += 1) await kavriHost.invoke("load_latest_resumable_session", {});
       const begun = performance.now();
       for (let i = 0; i < args[0]; i += 1) {
         const start = performance.now();
         await kavriHost.invoke("load_latest_resumable_session", {});
         times.push(performance.now() - start);
       }
       return { times, total: performance.now() - begun };`,
      [ROUND_TRIPS],
    );
    const { times, total } = answer.value;
    // WebKit rounds performance.now() to whole milliseconds for pages that are not
    // cross-origin isolated, so single calls below 1 ms read as 0 or 1; the mean over the whole
    // run is exact.
    const resolution = Math.min(...times.filter((t) => t > 0));
    console.log(
      `bridge round trip of load_latest_resumable_session (${ROUND_TRIPS} calls): ` +
        `median ${median(times).toFixed(3)} ms at a page clock resolution of ` +
        `${resolution.toFixed(3)} ms; mean ${(total / ROUND_TRIPS).toFixed(3)} ms; ` +
        `${times.filter((t) => t < 1).length} calls under 1 ms`,
    );
    await session.close();
  } finally {
    await driver.stop();
  }
} finally {
  rmSync(root, { recursive: true, force: true });
}
