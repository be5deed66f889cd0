// The page's web process ends under the customer lock (a crash, the kernel's memory killer, a
// kill): the window loads the page again, which returns to the same session's customer mode with
// the lock kept and its events in place, instead of leaving a grey, locked window. When the page
// cannot come back, the window's own staff unlock holds the customer in until the password.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import {
  isGapFree,
  onlySession,
  prepareSelection,
  storedEvents,
  waitForLock,
  waitForStoredEvents,
  windowLockState,
} from "../lib/flows.mjs";
import {
  ADMIN_PASSWORD,
  Key,
  poll,
  processTable,
  SCREENSHOT_DIR,
  webProcessOf,
  withScenario,
} from "../lib/kiosk.mjs";
import { assertWebFontConfigSeen } from "../lib/fonts.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

const run = promisify(execFile);

// How many pixels of a screenshot named `name` pass `matches` (r, g, b).
async function screenPixels(env, name, matches) {
  const file = join(SCREENSHOT_DIR, `${name}.png`);
  await run("scrot", ["--overwrite", file], { env });
  const raw = `${file}.ppm`;
  await run("vips", ["copy", file, raw]);
  const data = await readFile(raw);
  await rm(raw);
  // P6, comment lines, "WIDTH HEIGHT", "255", then RGB bytes.
  let at = 0;
  for (let fields = 0; fields < 4;) {
    const end = data.indexOf(10, at);
    const line = data.subarray(at, end).toString();
    at = end + 1;
    if (!line.startsWith("#")) fields += line.trim().split(/\s+/).length;
  }
  let count = 0;
  for (let i = at; i + 2 < data.length; i += 3) {
    if (matches(data[i], data[i + 1], data[i + 2])) count += 1;
  }
  return count;
}

// Whether the screen shows at least `least` pixels of the colour `rgb`.
async function screenShows(env, name, [rgb, least]) {
  const near = (...pixel) =>
    rgb.every((value, band) => Math.abs(pixel[band] - value) <= 6);
  return (await screenPixels(env, name, near)) >= least;
}

// Pixel counts below are measured on the default 1440×900 screen; text and buttons scale with
// the screen's area (the customer screens grow with it).
const [screenWidth, screenHeight] = (
  process.env.KAVRI_XVFB_SCREEN ?? "1440x900"
)
  .split("x")
  .map(Number);
const AREA_SCALE = (screenWidth * screenHeight) / (1440 * 900);

// The setup screen's large white heading ("卡维店内选片系统"); the waiting line of a page coming
// back under the lock is small and grey.
const nearWhite = (...pixel) => pixel.every((value) => value >= 235);
const SETUP_HEADING_PIXELS = 3000 * AREA_SCALE;

// How often the command log `commands` has the lock entered.
async function locksTaken(commands) {
  return (await readFile(commands, "utf8"))
    .split("\n")
    .filter((line) => line.startsWith("enter_customer_lock")).length;
}

// A check, frame by frame (screenshots named `prefix`-NNN), that the screen does not show the
// setup screen.
function setupScreenWatch(env, prefix) {
  let frame = 0;
  return async () => {
    frame += 1;
    const name = `${prefix}-${String(frame).padStart(3, "0")}`;
    const white = await screenPixels(env, name, nearWhite);
    assert.ok(white < SETUP_HEADING_PIXELS, `${name}: ${white} white pixels`);
    assert.ok(frame < 2000, "the lock taken again");
  };
}

// The native unlock's error line, and its gold button (the gold of the focused field's border
// and of the small heading are far fewer pixels).
const ERROR_LINE = [[0xff, 0x9c, 0x8f], 50];
const GOLD_BUTTON = [[0xd7, 0xbc, 0x87], 5000];

// Customer mode of a new order with one hide stored. Answers the application, its process, the
// session's id and the page's web process.
async function inCustomerMode(scenario, env = {}) {
  await writeOrderFolder(scenario.photoDir, {
    count: 3,
    width: 800,
    height: 600,
  });
  const app = await scenario.launch({ env });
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
  return { app, pid, sessionId, first };
}

// Customer mode as above, then its web process killed.
async function killedInCustomerMode(scenario, env = {}) {
  const found = await inCustomerMode(scenario, env);
  process.kill(found.first, "SIGKILL");
  return found;
}

// The page is back in the session's customer mode with the lock held throughout: the hide key
// hides the next photo as event 2 of its gap-free log. WebDriver's session does not outlive the
// web process, so this sees what a person sees.
async function backInCustomerMode(scenario, pid, sessionId) {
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
}

test(
  "after its web process is killed under the lock, the page is back in the same customer mode",
  { timeout: 240000 },
  async () => {
    await withScenario("web-process", { limitMs: 180000 }, async (scenario) => {
      const commands = join(scenario.root, "commands.log");
      const { pid, sessionId, first } = await killedInCustomerMode(scenario, {
        KAVRI_BENCH_COMMAND_LOG: commands,
      });
      const env = scenario.env();

      // From the kill until the page has taken the lock again for the session it went back to,
      // no frame shows the staff's setup screen, not even the one index.html draws first.
      const noSetupScreen = setupScreenWatch(env, "web-process-relocked");
      while ((await locksTaken(commands)) < 2) await noSetupScreen();
      await poll(async () => {
        const now = await webProcessOf(pid);
        return now !== undefined && now !== first;
      }, "a new web process");

      await backInCustomerMode(scenario, pid, sessionId);
      await run(
        "scrot",
        ["--overwrite", join(SCREENSHOT_DIR, "web-process-back.png")],
        { env },
      );
    });
  },
);

// A page whose script never returns freezes the screen without ending its process: the window
// ends the process once it has stayed unresponsive past its bound, and the page comes back under
// the lock exactly as after a crash, with the customer's decisions in place. A page busy for a
// while, long enough to be called unresponsive, is left alone when it answers within the bound.
const stalls = [
  {
    way: "hangs",
    title:
      "a web process that hangs under the lock is ended, and the page comes back",
    script: "for (;;) {}",
    bound: "2000",
    over: /the web process ended \(ended by the window\)/,
  },
  {
    way: "is-busy",
    title: "a web process busy for a while under the lock is left alone",
    script: "const end = Date.now() + 8000; while (Date.now() < end) {}",
    bound: "60000",
    over: /the web process answers again/,
  },
];

for (const { way, title, script, bound, over } of stalls) {
  test(`${title}, in the same customer mode`, { timeout: 240000 }, async () => {
    await withScenario(
      `web-process-${way}`,
      { limitMs: 180000 },
      async (scenario) => {
        const commands = join(scenario.root, "commands.log");
        const { app, pid, sessionId, first } = await inCustomerMode(scenario, {
          KAVRI_BENCH_COMMAND_LOG: commands,
          KAVRI_TEST_UNRESPONSIVE_MS: bound,
        });
        const env = scenario.env();
        // The script starts once WebDriver has its answer, so that WebDriver is not left waiting.
        await app.execute(`setTimeout(() => { ${script} }, 500);`);
        // The keys of a customer facing a frozen screen (Shift alone changes nothing on the
        // page) make WebKit ask whether the process still answers.
        await poll(
          async () => {
            await run("xdotool", ["key", "shift"], { env });
            return over.test(app.driver.stderr);
          },
          "the stall to be over",
          90000,
          500,
        );
        const log = app.driver.stderr;
        assert.match(log, /the web process does not answer/);
        const ended = log.includes(
          `has not answered for ${bound} ms more: ending it`,
        );
        assert.equal(ended, way === "hangs", log);
        await backInCustomerMode(scenario, pid, sessionId);
        assert.equal((await webProcessOf(pid)) === first, way === "is-busy");
        const called = (await readFile(commands, "utf8")).split("\n");
        assert.ok(
          !called.some((line) => line.startsWith("leave_customer_lock")),
        );
        await app.screenshot("back");
      },
    );
  });
}

// Kills, as fast as a shell can, the first web process below the application `$1` that is not
// one of `$2` (with `$3` "every": each one, until stopped). Says "watching" once it has looked
// for the first time.
const KILL_NEXT_START = `
  said=
  while :; do
    for pid in $(ps -eo pid=,ppid=,comm= | awk -v root="$1" -v known=" $2 " '
        { parent[$1] = $2; name[$1] = $3 }
        END {
          for (p in name) if (name[p] ~ /^WebKitWebProces/ && index(known, " " p " ") == 0)
            for (a = parent[p]; a > 1; a = parent[a]) if (a == root) { print p; break }
        }'); do
      kill -KILL "$pid" 2>/dev/null && [ "$3" != every ] && exit 0
    done
    [ -n "$said" ] || { said=1; echo watching; }
  done`;

// Once the application `$1` has started again in place (its environment then names the
// restart), prints as fast as a shell can the state of each of its visible windows: "locked"
// (full screen and kept above) or the window's _NET_WM_STATE otherwise; "none" when it has no
// visible window, so that the desktop shows.
const WATCH_RESTARTED_WINDOWS = `
  until grep -qa KAVRI_RESTARTED_AT= /proc/$1/environ 2>/dev/null; do :; done
  while :; do
    ids=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)
    # A search that meets a window while it is destroyed finds nothing: looked again at once.
    [ -n "$ids" ] || ids=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)
    [ -n "$ids" ] || echo none
    for id in $ids; do
      # A window destroyed while it is read fails xprop with a cut line: it is gone, not unlocked.
      state=$(xprop -id "$id" _NET_WM_STATE 2>/dev/null) || continue
      case "$state" in
        *FULLSCREEN*ABOVE* | *ABOVE*FULLSCREEN*) echo locked ;;
        *) echo "$state" ;;
      esac
    done
  done`;

// A web process that ends in its first milliseconds (before it has told WebKit its process id)
// makes WebKit end the whole application. The application starts again in its place, and under
// the lock the page comes back in the same customer mode. A customer sits at the kiosk: the new
// window is the lock's from its first frame, and no frame shows the staff's setup screen or
// the desktop.
test(
  "when a web process ends while it starts under the lock, the application starts again in the same customer mode",
  { timeout: 240000 },
  async () => {
    await withScenario(
      "web-process-ends-starting",
      { limitMs: 180000 },
      async (scenario) => {
        const commands = join(scenario.root, "commands.log");
        const { app, pid, sessionId, first } = await inCustomerMode(scenario, {
          KAVRI_BENCH_COMMAND_LOG: commands,
        });
        const env = scenario.env();
        const known = [...(await processTable()).keys()].join(" ");
        const killer = spawn(
          "bash",
          ["-c", KILL_NEXT_START, "kill-next-start", String(pid), known],
          { stdio: ["ignore", "pipe", "inherit"] },
        );
        const watcher = spawn(
          "bash",
          ["-c", WATCH_RESTARTED_WINDOWS, "watch-restarted", String(pid)],
          { env, stdio: ["ignore", "pipe", "inherit"] },
        );
        let seen = "";
        watcher.stdout.on("data", (chunk) => (seen += chunk));
        // Another writer holds the store (as a slow disk would), so that the new start's set-up
        // step, and the lock command queued behind it, wait while its window shows.
        const holder = spawn(
          "sqlite3",
          [join(scenario.dataDir, "kavri-select.sqlite3")],
          { stdio: ["pipe", "pipe", "inherit"] },
        );
        // Until the new start has taken the lock for the session (the log's second entry of the
        // lock), no frame shows the setup screen.
        const noSetupScreen = setupScreenWatch(env, "web-process-restarted");
        try {
          holder.stdin.write(
            ".timeout 5000\nBEGIN IMMEDIATE;\nSELECT 'held';\n",
          );
          await once(holder.stdout, "data");
          await once(killer.stdout, "data");
          // Its reload starts the next web process, which the killer ends at once.
          process.kill(first, "SIGKILL");
          await poll(
            () => app.driver.stderr.includes("starting the application again"),
            "the application to start again",
            60000,
          );
          killer.kill();
          while (seen === "") await noSetupScreen();
          await noSetupScreen();
          holder.stdin.end("COMMIT;\n");
          while ((await locksTaken(commands)) < 2) await noSetupScreen();
        } finally {
          killer.kill();
          watcher.kill();
          if (!holder.stdin.writableEnded) holder.stdin.end();
        }
        // At every look from the restart on, the application had a locked window on screen: the
        // one it had before, until the new one, locked from its first frame, had painted.
        const states = seen.split("\n").filter(Boolean);
        assert.deepEqual(
          states.filter((state) => state !== "locked").slice(0, 3),
          [],
          `${states.length} states seen`,
        );
        assert.deepEqual(await windowLockState(pid, env), {
          fullscreen: true,
          above: true,
        });
        assert.equal(await app.pid(), pid);
        // The restart inherits the font setting; its new web process must still see the file.
        await assertWebFontConfigSeen(
          await poll(() => webProcessOf(pid), "the web process"),
          scenario.dataDir,
        );
        await backInCustomerMode(scenario, pid, sessionId);
        await app.screenshot("back");
      },
    );
  },
);

// Customer mode, then every web process the application starts ended at once, before it has
// told WebKit its process id: the application starts again, its web process fails again, and
// the start after that keeps the window locked without loading the page, rather than ending and
// leaving the customer at the desktop.
async function failingToStartInCustomerMode(scenario, env) {
  const found = await inCustomerMode(scenario, env);
  const known = [...(await processTable()).keys()].join(" ");
  const killer = spawn(
    "bash",
    [
      "-c",
      KILL_NEXT_START,
      "kill-every-start",
      String(found.pid),
      known,
      "every",
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  try {
    await once(killer.stdout, "data");
    process.kill(found.first, "SIGKILL");
    await poll(
      () => found.app.driver.stderr.includes("locked, without the page"),
      "the start without the page",
      90000,
    );
  } finally {
    killer.kill();
  }
  return found;
}

// Three ways a page cannot come back: the reload fails (forced in test builds), the new web
// process ends as well soon after the reload, or no web process can start at all.
const cannotComeBack = [
  {
    way: "fails-starting",
    env: {},
    enter: failingToStartInCustomerMode,
    // The start without the page has started no web process for the customer to wait on.
    afterKill: async (pid) => assert.equal(await webProcessOf(pid), undefined),
  },
  {
    way: "reload-fails",
    env: { KAVRI_TEST_FAILING_PAGE_RELOADS: "1" },
    afterKill: async () => {},
  },
  {
    way: "dies-again",
    env: {},
    // Once the reloaded page has started (it asks for the held lock), its process is killed too.
    // Not before: a web process killed while WebKit is still starting it ends the application.
    afterKill: async (pid, first, called) => {
      const starts = async () =>
        (await called()).filter((name) => name === "load_customer_lock").length;
      await poll(async () => (await starts()) >= 2, "the page loaded again");
      const second = await webProcessOf(pid);
      assert.ok(second !== undefined && second !== first);
      process.kill(second, "SIGKILL");
    },
  },
];

for (const {
  way,
  env: wayEnv,
  enter = killedInCustomerMode,
  afterKill,
} of cannotComeBack) {
  test(
    `when the page cannot come back under the lock (${way}), only the password leaves the window's own unlock`,
    { timeout: 240000 },
    async () => {
      await withScenario(
        `web-process-${way}`,
        { limitMs: 180000 },
        async (scenario) => {
          const commands = join(scenario.root, "commands.log");
          const { pid, first } = await enter(scenario, {
            ...wayEnv,
            KAVRI_BENCH_COMMAND_LOG: commands,
          });
          const called = async () =>
            (await readFile(commands, "utf8"))
              .split("\n")
              .map((line) => line.split(" ")[0]);
          await afterKill(pid, first, called);
          const env = scenario.env();
          const xdotool = (...args) => run("xdotool", args, { env });
          const attempts = async () =>
            (
              await scenario.sql(
                "SELECT failed_attempts AS n FROM admin_security",
              )
            )[0].n;
          const shot = (name) =>
            run(
              "scrot",
              [
                "--overwrite",
                join(SCREENSHOT_DIR, `web-process-${way}-${name}.png`),
              ],
              { env },
            );

          // The customer's keys change nothing; a wrong password is refused and counted by the
          // same guard as the page's. Typed until the sheet has the field (it shows once the page
          // has been given up).
          await poll(
            async () => {
              await xdotool("key", "Escape", "alt+F4");
              await xdotool("type", "--delay", "20", "not-the-password");
              await xdotool("key", "Return");
              return poll(
                async () => (await attempts()) >= 1,
                "the attempt counted",
                5000,
              ).catch(() => false);
            },
            "the window's own unlock",
            90000,
            0,
          );
          assert.deepEqual(await windowLockState(pid, env), {
            fullscreen: true,
            above: true,
          });
          await poll(
            () => screenShows(env, `web-process-${way}-refused`, ERROR_LINE),
            "the refusal shown",
          );

          await xdotool("type", "--delay", "20", ADMIN_PASSWORD);
          await xdotool("key", "Return");
          await poll(async () => {
            const state = await windowLockState(pid, env);
            return !state.fullscreen && !state.above;
          }, "the lock left");
          assert.equal(
            await attempts(),
            0,
            "a right password resets the count",
          );
          assert.deepEqual(
            (await called())
              .filter(
                (name) => name.includes("lock") || name.includes("password"),
              )
              .slice(-2),
            ["verify_admin_password", "leave_customer_lock"],
          );
          // Once unlocked, "重新载入页面" is the gold button and has the focus.
          await poll(
            () => screenShows(env, `web-process-${way}-unlocked`, GOLD_BUTTON),
            "the unlocked sheet",
          );

          // The page loads, now outside customer mode.
          const before = (await called()).length;
          await xdotool("key", "Return");
          await poll(
            async () =>
              (await called()).slice(before).includes("load_customer_lock"),
            "the page loaded again",
            60000,
          );
          assert.deepEqual(await windowLockState(pid, env), {
            fullscreen: false,
            above: false,
          });
          await shot("reloaded");
        },
      );
    },
  );
}
