// The start-up probe (tests/screen/start_probe.cpp): watches the application's window from its
// first map and counts the samples of its edges lighter than the page background.
import { spawn } from "node:child_process";
import { join, resolve } from "node:path";

const BUILD_DIR = resolve(
  import.meta.dirname,
  "../..",
  process.env.BUILD_DIR ?? "build",
);
export const START_PROBE = join(
  BUILD_DIR,
  "tests",
  "screen",
  "kavri-start-probe",
);

/** Starts watching for the window titled "KAVRI SELECT"; `stop()` answers the figures. */
export function startProbe(env) {
  const child = spawn(START_PROBE, ["KAVRI SELECT"], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  const ended = new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", () => resolve());
  });
  return {
    async stop() {
      child.stdin.end("stop\n");
      await ended;
      return JSON.parse(output.trim());
    },
  };
}
