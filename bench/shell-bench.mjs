// Start-up and bridge figures of the application window, under the X server that
// bench/shell-bench provides:
//  - start to the first painted frame of the page: "cold" is the first launch on a fresh data
//    directory (no web storage yet); "warm" is the median of later launches;
//  - the round trip of a trivial command through kavriHost.invoke (median of 1,000).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "../tests/shell/e2e/webdriver.mjs";

const app = process.env.KAVRI_APP;
const WARM_RUNS = Number(process.env.KAVRI_BENCH_WARM_RUNS ?? 7);
const ROUND_TRIPS = 1000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Milliseconds from spawning the executable to its report of the first painted frame.
function timeToFirstFrame(env) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(app, [], {
      env: { ...env, KAVRI_BENCH_FIRST_FRAME: "1" },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let painted;
    child.stdout.on("data", (chunk) => {
      if (painted === undefined && chunk.toString().includes("first-frame")) {
        painted = Number(process.hrtime.bigint() - started) / 1e6;
      }
    });
    child.once("error", reject);
    child.once("exit", (code) => {
      if (painted === undefined) reject(new Error(`the application ended (${code}) unpainted`));
      else resolve(painted);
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
  const cold = await timeToFirstFrame(env);
  const warm = [];
  for (let i = 0; i < WARM_RUNS; i += 1) warm.push(await timeToFirstFrame(env));
  console.log(`start to first painted frame, cold: ${cold.toFixed(0)} ms`);
  console.log(
    `start to first painted frame, warm: median ${median(warm).toFixed(0)} ms ` +
      `(min ${Math.min(...warm).toFixed(0)}, max ${Math.max(...warm).toFixed(0)}, ${WARM_RUNS} runs)`,
  );

  const driver = await Driver.start(env);
  try {
    const session = await driver.newSession(app);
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
