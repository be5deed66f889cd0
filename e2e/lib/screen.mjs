// A second X screen of another size, with its own openbox, for scenarios that need a monitor
// other than the suite's 1440 × 900 (a small shop display). Ended by stop(), or at exit.
import { spawn, execFile } from "node:child_process";
import { promisify } from "node:util";
import { poll } from "./webdriver.mjs";

const run = promisify(execFile);
const live = new Set();
process.once("exit", () => {
  for (const child of live) child.kill("SIGKILL");
});

function started(child) {
  live.add(child);
  child.once("exit", () => live.delete(child));
  return child;
}

/**
 * Starts Xvfb with `geometry` ("1024x768x24") and openbox on it; answers its DISPLAY. Without
 * `windowManager`, the screen has none (a session brings its own).
 */
export async function startScreen(geometry, { windowManager = true } = {}) {
  // Xvfb writes the display number it chose to fd 3 (no collision with the suite's display).
  const xvfb = started(
    spawn(
      "Xvfb",
      ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", geometry],
      {
        stdio: ["ignore", "ignore", "ignore", "pipe"],
      },
    ),
  );
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended before it started")));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  if (!windowManager) return { display, stop: () => stopAll([xvfb]) };
  const openbox = started(
    spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" }),
  );
  await poll(async () => {
    const { stdout } = await run(
      "xprop",
      ["-root", "_NET_SUPPORTING_WM_CHECK"],
      { env },
    ).catch(() => ({ stdout: "" }));
    return stdout.includes("window id");
  }, `openbox on ${display}`);
  return { display, stop: () => stopAll([openbox, xvfb]) };
}

async function stopAll(children) {
  for (const child of children) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const ended = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await ended;
  }
}
