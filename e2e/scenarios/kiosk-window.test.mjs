// The window under the customer lock: the window manager's close request (Alt+F4) is refused and
// opens the unlock sheet until staff unlock; and on a monitor smaller than the viewer needs, the
// full-screen window takes the monitor's size, so the viewer refuses to show photos, and the
// previews are made for that screen.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { isAlive, Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  launchPrepared,
  onlySession,
  unlock,
  waitForLock,
} from "../lib/flows.mjs";
import { startScreen } from "../lib/screen.mjs";

const run = promisify(execFile);
const BLOCKER_TEXT = "屏幕分辨率不足，请联系管理员";

// Presses keys on the X server as a person would: the window manager sees them first.
const xdotoolKey = (scenario, keys) =>
  run("xdotool", ["key", keys], { env: scenario.env() });

test(
  "Alt+F4 under the customer lock opens the unlock sheet; unlocked, it quits",
  { timeout: 240000 },
  async () => {
    await withScenario("kiosk-close", { limitMs: 180000 }, async (scenario) => {
      const app = await launchPrepared(scenario, {
        orderNumber: "KV-E2E-CLOSE",
        photos: { count: 3, width: 800, height: 600 },
      });
      await waitForLock(app, true);
      const pid = await app.pid();

      await xdotoolKey(scenario, "alt+F4");
      await app.waitFor(".unlock-sheet");
      assert.ok(isAlive(pid), "the application is still running");
      await waitForLock(app, true);
      await app.screenshot("close-refused");
      // A second request while the sheet is open changes nothing: the window refuses it and
      // tells the page, and the application is still running after that.
      await app.execute(`window.__closeRefusals = 0;
        window.kavriHost.listen("window://close-refused", () => {
          window.__closeRefusals += 1;
        });`);
      await xdotoolKey(scenario, "alt+F4");
      await poll(
        async () => (await app.execute("return window.__closeRefusals;")) >= 1,
        "the window to refuse the second close request",
        15000,
      );
      assert.ok(
        isAlive(pid),
        "the application is still running after a second Alt+F4",
      );

      await unlock(app);
      await waitForLock(app, false);
      await xdotoolKey(scenario, "alt+F4");
      await poll(() => !isAlive(pid), "the application to quit", 15000);
      // The window is gone with its WebDriver session: nothing is left to close.
      scenario.app = undefined;
      await app.driver.stop();
    });
  },
);

test(
  "on a 1024 × 768 monitor the locked window takes the monitor's size and refuses photos",
  { timeout: 300000 },
  async () => {
    const screen = await startScreen("1024x768x24");
    try {
      await withScenario(
        "kiosk-small-screen",
        { limitMs: 240000, display: screen.display },
        async (scenario) => {
          const app = await launchPrepared(scenario, {
            orderNumber: "KV-E2E-SMALL",
            photos: { count: 3, width: 2400, height: 1600 },
            expectBlocked: true,
          });
          await waitForLock(app, true);
          await app.waitForText(BLOCKER_TEXT);
          assert.equal(
            await app.execute(
              "return document.querySelector('.customer-viewer');",
            ),
            null,
          );
          assert.deepEqual(
            await app.execute("return [innerWidth, innerHeight];"),
            [1024, 768],
          );
          await app.screenshot("small-screen-refused");

          // Keys pressed behind the notice change nothing: a command called after them is
          // answered after any event they would have stored, and finds none.
          const { id: sessionId } = await onlySession(scenario);
          for (const key of [Key.Delete, Key.ArrowRight, Key.Delete, "c"]) {
            await app.press(key);
          }
          await app.press(Key.Control, "z");
          const answer = await app.invoke("load_session_snapshot", {
            sessionId,
          });
          const behind = answer.value;
          assert.ok(behind, `the snapshot: ${JSON.stringify(answer)}`);
          assert.equal(behind.lastSequence, 0);
          assert.equal(behind.hiddenCount, 0);

          // The previews were made for this screen, not for the larger window at setup.
          const sessionDir = join(scenario.cacheDir, sessionId);
          const [photoKey] = (
            await readdir(sessionDir, { withFileTypes: true })
          )
            .filter((entry) => entry.isDirectory())
            .map((entry) => entry.name);
          const preview = join(sessionDir, photoKey, "screen-preview.jpg");
          const size = async (field) =>
            Number(
              (await run("vipsheader", ["-f", field, preview])).stdout.trim(),
            );
          assert.ok(
            (await size("width")) <= 1024 && (await size("height")) <= 768,
            "fits 1024 × 768",
          );

          // Unlocked, the window fits the monitor again and the workbench's relock button is
          // in view, with every tab's content reachable by scrolling.
          await unlock(app);
          await waitForLock(app, false);
          await poll(
            async () =>
              (await app.execute(
                "return innerWidth >= 1024 && innerWidth <= 1024 && innerHeight <= 768;",
              )) === true,
            "the window to fit the monitor",
          );
          assert.equal(
            await app.execute(
              `const box = document.querySelector(".relock-button").getBoundingClientRect();
               return box.right <= innerWidth && box.bottom <= innerHeight && box.top >= 0;`,
            ),
            true,
          );
          await app.screenshot("small-screen-workbench");
          await app.click("锁定并返回客户模式");
          await waitForLock(app, true);
        },
      );
    } finally {
      await screen.stop();
    }
  },
);
