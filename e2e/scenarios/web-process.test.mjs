// The page's web process ends under the customer lock (a crash, the kernel's memory killer, a
// kill): the window loads the page again, which returns to the same session's customer mode with
// the lock kept and its events in place, instead of leaving a grey, locked window.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import {
  isGapFree,
  launchPrepared,
  onlySession,
  storedEvents,
  waitForLock,
  waitForStoredEvents,
  windowLockState,
} from "../lib/flows.mjs";
import {
  Key,
  poll,
  processTable,
  SCREENSHOT_DIR,
  withScenario,
} from "../lib/kiosk.mjs";

const run = promisify(execFile);

// The web process below the application (its name is cut to 15 characters).
async function webProcessOf(appPid) {
  const processes = await processTable();
  for (const [pid, { name }] of processes) {
    if (!name.startsWith("WebKitWebProces")) continue;
    for (
      let at = processes.get(pid);
      at !== undefined;
      at = processes.get(at.parent)
    ) {
      if (at.parent === appPid) return pid;
    }
  }
  return undefined;
}

test(
  "after its web process is killed under the lock, the page is back in the same customer mode",
  { timeout: 240000 },
  async () => {
    await withScenario("web-process", { limitMs: 180000 }, async (scenario) => {
      const app = await launchPrepared(scenario, {
        orderNumber: "KV-E2E-WEBPROC",
        photos: { count: 3, width: 800, height: 600 },
      });
      await waitForLock(app, true);
      const { id: sessionId } = await onlySession(scenario);
      await app.press(Key.Delete);
      await waitForStoredEvents(scenario, sessionId, 1);
      const pid = await app.pid();

      const first = await poll(() => webProcessOf(pid), "the web process");
      process.kill(first, "SIGKILL");
      await poll(async () => {
        const now = await webProcessOf(pid);
        return now !== undefined && now !== first;
      }, "a new web process");

      // WebDriver's session does not outlive the web process: from here on the test sees what
      // a person sees. The lock is held throughout, and the page comes back in the same
      // session's customer mode: the hide key hides the next photo as event 2 of its log.
      const env = scenario.env();
      assert.deepEqual(await windowLockState(pid, env), {
        fullscreen: true,
        above: true,
      });
      const events = await poll(
        async () => {
          await run("xdotool", ["key", "Delete"], { env });
          return poll(
            async () => {
              const stored = await storedEvents(scenario, sessionId);
              return stored.length >= 2 && stored;
            },
            "the hide to be stored",
            5000,
          ).catch(() => false);
        },
        "customer mode again",
        90000,
        0,
      );
      assert.ok(isGapFree(events), JSON.stringify(events));
      assert.deepEqual(await windowLockState(pid, env), {
        fullscreen: true,
        above: true,
      });
      await run(
        "scrot",
        ["--overwrite", join(SCREENSHOT_DIR, "web-process-back.png")],
        { env },
      );
    });
  },
);
