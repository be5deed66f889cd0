// The kiosk session as the package installs it (the built tree installed into a fresh prefix), on
// an X screen of its own: it brings the application back after a kill, does not spin on a
// program that keeps ending, and its window manager gives a customer no key or click that leads
// out of the application.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import {
  prepareSelection,
  unlock,
  waitForLock,
  windowLockState,
} from "../lib/flows.mjs";
import {
  APP_BINARY,
  isAlive,
  poll,
  processTable,
  withScenario,
} from "../lib/kiosk.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";
import { startScreen } from "../lib/screen.mjs";

const run = promisify(execFile);

// The built tree installed under `root`, laid out as the package lays it out; answers the
// session's script.
async function installKioskSession(root) {
  const prefix = join(root, "prefix");
  await run("cmake", [
    "--install",
    dirname(APP_BINARY),
    "--prefix",
    prefix,
    "--component",
    "kiosk",
  ]);
  return join(prefix, "libexec", "kavri-select", "kiosk-session");
}

// Runs `body` with a scenario on a fresh screen without a window manager: the session brings
// its own.
async function onKioskScreen(name, geometry, body) {
  const screen = await startScreen(geometry, { windowManager: false });
  try {
    await withScenario(
      name,
      { limitMs: 240000, display: screen.display },
      async (scenario) =>
        body(scenario, await installKioskSession(scenario.root)),
    );
  } finally {
    await screen.stop();
  }
}

function startSession(scenario, script, command = []) {
  const session = spawn(script, command, {
    env: scenario.env(),
    stdio: "ignore",
  });
  const ended = new Promise((resolve) => session.once("exit", resolve));
  return {
    session,
    async stop() {
      if (session.exitCode === null && session.signalCode === null)
        session.kill("SIGTERM");
      await ended;
    },
  };
}

// Ids of the viewable windows on the screen: the application's, and any menu or panel that
// the window manager shows.
async function visibleWindows(env) {
  const { stdout } = await run(
    "xdotool",
    ["search", "--onlyvisible", "--name", ""],
    {
      env,
    },
  ).catch(() => ({ stdout: "" }));
  return stdout.split("\n").filter(Boolean).sort();
}

async function rootCardinal(env, property) {
  const { stdout } = await run("xprop", ["-root", property], { env });
  return Number(stdout.match(/= (\d+)/)?.[1]);
}

// The application's process below `ancestor` whose window is on screen, or undefined.
async function applicationOnScreen(env, ancestor) {
  const processes = await processTable();
  for (const [pid, { name }] of processes) {
    if (name !== "kavri-select") continue;
    let at = processes.get(pid);
    while (at !== undefined && at.parent !== ancestor)
      at = processes.get(at.parent);
    if (at === undefined) continue;
    const { stdout } = await run(
      "xdotool",
      ["search", "--onlyvisible", "--pid", String(pid)],
      {
        env,
      },
    ).catch(() => ({ stdout: "" }));
    if (stdout.trim() !== "") return pid;
  }
  return undefined;
}

// A screenshot of the screen once the page is drawn: below the title bar, the setup screen is
// dark with light text; a page not drawn yet is plain white, then plain dark.
async function screenshotOnceDrawn(scenario, name) {
  const file = join(
    dirname(APP_BINARY),
    "e2e-screenshots",
    `${scenario.name}-${name}.png`,
  );
  const content = join(scenario.root, "content.png");
  await poll(
    async () => {
      await run("scrot", ["--overwrite", file], { env: scenario.env() });
      await run("vips", [
        "extract_area",
        file,
        content,
        "0",
        "40",
        "1440",
        "800",
      ]);
      const stat = async (operation) =>
        Number((await run("vips", [operation, content])).stdout);
      return (await stat("avg")) < 100 && (await stat("deviate")) > 5;
    },
    `the page drawn (${name})`,
    60000,
    500,
  );
  return file;
}

test(
  "the kiosk session starts the application again after it is killed",
  { timeout: 300000 },
  async () => {
    await onKioskScreen(
      "kiosk-session-restart",
      "1440x900x24",
      async (scenario, script) => {
        const running = startSession(scenario, script);
        try {
          const env = scenario.env();
          const first = await poll(
            () => applicationOnScreen(env, running.session.pid),
            "the application on screen",
            60000,
          );
          await screenshotOnceDrawn(scenario, "01-started");

          const killedAt = Date.now();
          process.kill(first, "SIGKILL");
          const second = await poll(
            async () => {
              const pid = await applicationOnScreen(env, running.session.pid);
              return pid !== first && pid;
            },
            "the application on screen again",
            60000,
          );
          // Reported, not judged: the machine running the suite sets the pace.
          console.log(
            `kiosk session: back on screen ${(Date.now() - killedAt) / 1000} s after the kill`,
          );
          await screenshotOnceDrawn(scenario, "02-back");

          // The session ends with everything it started.
          await running.stop();
          await poll(
            () => !isAlive(second),
            "the application to end with the session",
            15000,
          );
        } finally {
          await running.stop();
        }
      },
    );
  },
);

test(
  "a program that keeps ending at once is started again after growing pauses",
  { timeout: 120000 },
  async () => {
    await onKioskScreen(
      "kiosk-session-backoff",
      "1024x768x24",
      async (scenario, script) => {
        const starts = join(scenario.root, "starts");
        const running = startSession(scenario, script, [
          "sh",
          "-c",
          `date +%s.%N >> '${starts}'; exit 3`,
        ]);
        try {
          const times = await poll(
            async () => {
              const lines = (await readFile(starts, "utf8").catch(() => ""))
                .trim()
                .split("\n");
              return lines.length >= 4 && lines.map(Number);
            },
            "four starts",
            60000,
          );
          // The first end is started again at once, the next ones after at least 1 s, then 2 s.
          assert.ok(times[2] - times[1] >= 1, `starts at ${times.join(", ")}`);
          assert.ok(times[3] - times[2] >= 2, `starts at ${times.join(", ")}`);
        } finally {
          await running.stop();
        }
      },
    );
  },
);

test(
  "under the kiosk session's window manager no key or click leads out of the application",
  { timeout: 300000 },
  async () => {
    // Larger than the unlocked window, so that the desktop shows around it.
    await onKioskScreen(
      "kiosk-session-keys",
      "1920x1080x24",
      async (scenario, script) => {
        await writeOrderFolder(scenario.photoDir, {
          count: 3,
          width: 800,
          height: 600,
        });
        // The session keeps WebKitWebDriver running, which starts the application in it.
        const app = await scenario.launch({
          driverCommand: [script, "WebKitWebDriver"],
        });
        await prepareSelection(app, {
          orderNumber: "KV-E2E-KIOSK",
          photoCount: 3,
        });
        await waitForLock(app, true);
        const env = scenario.env();
        const pid = await app.pid();

        const desktop = async () => ({
          desktops: await rootCardinal(env, "_NET_NUMBER_OF_DESKTOPS"),
          current: await rootCardinal(env, "_NET_CURRENT_DESKTOP"),
          showingDesktop: await rootCardinal(env, "_NET_SHOWING_DESKTOP"),
          windows: await visibleWindows(env),
        });
        const before = await desktop();
        assert.equal(before.desktops, 1);
        const xdotool = (...args) => run("xdotool", args, { env });

        // Show the desktop, switch desktops, the window menu, window cycling, close, a root menu.
        for (const keys of [
          "super+d",
          "ctrl+alt+Right",
          "ctrl+alt+Left",
          "alt+space",
          "alt+Tab",
          "ctrl+alt+d",
          "alt+F4",
          "super",
        ]) {
          await xdotool("key", keys);
        }
        // The application still has the keyboard: its own key moves to the next photo.
        await xdotool("key", "Right");
        await poll(
          async () => (await app.textOf(".viewer-header"))?.includes("2 / 3"),
          "the next photo",
        );
        assert.deepEqual(await desktop(), before);
        assert.deepEqual(await windowLockState(pid, env), {
          fullscreen: true,
          above: true,
        });
        assert.equal(
          await app.execute(
            "return !!document.querySelector('.unlock-sheet');",
          ),
          false,
        );
        await app.screenshot("locked-after-keys");

        // Unlocked, the desktop shows beside the window: no click on it, nor on the title bar,
        // opens a menu.
        await unlock(app);
        await waitForLock(app, false);
        const [windowId] = (
          await xdotool("search", "--onlyvisible", "--pid", String(pid))
        ).stdout
          .split("\n")
          .filter(Boolean);
        const geometry = (await xdotool("getwindowgeometry", windowId)).stdout;
        const [, left, top] = geometry
          .match(/Position: (\d+),(\d+)/)
          .map(Number);
        const unlocked = await desktop();
        for (const [x, y] of [
          [1910, 1070],
          [left + 80, Math.max(0, top - 8)],
        ]) {
          for (const button of ["3", "2", "1"]) {
            await xdotool("mousemove", String(x), String(y), "click", button);
          }
        }
        // A click in the window (the middle of the workbench's header) reaches the page.
        await xdotool(
          "mousemove",
          String(left + 700),
          String(top + 40),
          "click",
          "1",
        );
        await app.waitForText("选片管理台");
        assert.deepEqual(await desktop(), unlocked);
        await app.screenshot("unlocked-after-clicks");
      },
    );
  },
);
