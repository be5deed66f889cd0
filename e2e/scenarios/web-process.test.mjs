// The page's web process ends under the customer lock (a crash, the kernel's memory killer, a
// kill): the window loads the page again, which returns to the same session's customer mode with
// the lock kept and its events in place, instead of leaving a grey, locked window.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  isGapFree,
  onlySession,
  prepareSelection,
  waitForLock,
  waitForPhoto,
  waitForStoredEvents,
  windowLockState,
} from "../lib/flows.mjs";
import { Key, poll, processTable, withScenario } from "../lib/kiosk.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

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
      await writeOrderFolder(scenario.photoDir, {
        count: 3,
        width: 800,
        height: 600,
      });
      const app = await scenario.launch();
      await prepareSelection(app, {
        orderNumber: "KV-E2E-WEBPROC",
        photoCount: 3,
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

      // The page is back in customer mode of the same session, the hide kept, the lock held.
      await poll(
        async () =>
          (await app
            .execute("return !!document.querySelector('.customer-viewer');")
            .catch(() => false)) === true,
        "customer mode again",
        60000,
      );
      assert.equal(await waitForPhoto(app, 2), "1 / 2");
      assert.deepEqual(await windowLockState(pid, scenario.env()), {
        fullscreen: true,
        above: true,
      });
      assert.equal(
        (await app.text()).includes("卡维店内选片系统"),
        false,
        "the setup screen shows under the lock",
      );
      await app.screenshot("back-after-web-process-killed");

      // The next hide continues the same log without a gap.
      await app.press(Key.Delete);
      const events = await waitForStoredEvents(scenario, sessionId, 2);
      assert.ok(isGapFree(events), JSON.stringify(events));
    });
  },
);
