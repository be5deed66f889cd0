// Performance of the real application on a large order (not part of `make test`; run through
// e2e/perf): the hand-over from the setup button to customer mode against the same preparation
// through the command-line tool (alternated pairs; the window's own preparation read from its
// command log), then next photo (preloaded and far), hide (key to stored event), tile zoom, and
// the memory of the whole process tree.
import { spawn } from "node:child_process";
import { readdir, readFile, writeFile } from "node:fs/promises";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { ADMIN_PASSWORD, Key, Scenario, poll } from "./lib/kiosk.mjs";
import { SETUP, onlySession, waitForPhoto } from "./lib/flows.mjs";
import {
  PREVIEW_SHOWS,
  TILES_SHOWN,
  armProbe,
  load,
  prepareThroughCli,
  median,
  probeResult,
  summary,
  writeCopiedFolder,
} from "./lib/perfProbe.mjs";

const PHOTOS = Number(process.env.PERF_PHOTOS ?? 200);
const WIDTH = Number(process.env.PERF_WIDTH ?? 6000);
const HEIGHT = Number(process.env.PERF_HEIGHT ?? 4000);
const PAIRS = Math.max(3, Number(process.env.PERF_PAIRS ?? 3));
// PERF_BUSY=1: a controlled load, one busy process per core, during both sides of every pair.
const BUSY = process.env.PERF_BUSY === "1";

/** One process spinning per core; answers the function that ends them. */
function startBusyLoad() {
  const spinners = Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  return () => {
    for (const spinner of spinners) spinner.kill("SIGKILL");
  };
}
const SAMPLES = 12;

// Resident memory of a process and its descendants (proportional set size, so shared pages
// are not counted twice).
async function treeMemoryMiB(rootPid) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  let pssKiB = 0;
  const names = [];
  const visit = async (pid) => {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(
      () => "",
    );
    pssKiB += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    names.push(
      (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "?")).trim(),
    );
    for (const child of children.get(pid) ?? []) await visit(child);
  };
  await visit(rootPid);
  return { mib: pssKiB / 1024, processes: names };
}

// The preparation through the command-line tool alone, on a scenario of its own; seconds.
async function cliPreparation(folder, scenarios) {
  const scenario = await Scenario.start("perf-cli");
  scenarios.push(scenario);
  const seconds = await prepareThroughCli(scenario, folder, "KV-PERF-CLI");
  await scenario.dispose({ keepFiles: true });
  return seconds;
}

// The hand-over in the window: from the setup button to customer mode, waited for inside the
// page (no polling from outside), and the window's own command times from its command log.
async function windowHandOver(folder, scenarios) {
  const scenario = await Scenario.start("perf");
  scenarios.push(scenario);
  const log = join(scenario.root, "commands.log");
  const app = await scenario.launch({
    folder,
    env: { KAVRI_BENCH_COMMAND_LOG: log },
  });
  await app.fill("订单编号", "KV-PERF");
  await app.fill("管理员密码", ADMIN_PASSWORD);
  await app.click("选择照片文件夹");
  await app.waitForText(SETUP.folderChosen);
  const started = performance.now();
  await app.click("生成高速预览");
  for (;;) {
    const answer = await app.session.executeAsync(`
      const shown = () => !!document.querySelector(".customer-viewer, .viewport-blocker");
      const failed = () => !!document.querySelector(".setup-error");
      const deadline = performance.now() + 50000;
      while (!shown() && !failed() && performance.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return shown() ? "shown" : failed() ? document.querySelector(".setup-error").innerText : "";`);
    if (answer.value === "shown") break;
    if (answer.value)
      throw new Error(`the preparation failed: ${answer.value}`);
  }
  const handOver = (performance.now() - started) / 1000;
  const times = {};
  let preparationStart;
  let preparationEnd;
  for (const line of (await readFile(log, "utf8")).trim().split("\n")) {
    const [command, ms, end] = line.split(" ");
    times[command] = (times[command] ?? 0) + Number(ms) / 1000;
    // The preparation runs in the background from its start to the poll that finds it done
    // (which is up to one poll interval late).
    if (command === "start_session_cache")
      preparationStart = Number(end) - Number(ms);
    if (command === "session_cache_progress") preparationEnd = Number(end);
  }
  return {
    scenario,
    app,
    handOver,
    prepare: (preparationEnd - preparationStart) / 1000,
    times,
  };
}

async function main() {
  const scenarios = [];
  const figures = {};
  let scenario;
  let app;
  let stopBusy = () => undefined;
  try {
    const photos = await Scenario.start("perf-photos");
    scenarios.push(photos);
    const folder = photos.photoDir;
    console.log(`perf: writing ${PHOTOS} photos of ${WIDTH}×${HEIGHT} …`);
    await writeCopiedFolder(folder, {
      count: PHOTOS,
      width: WIDTH,
      height: HEIGHT,
    });

    // Alternated pairs; every scenario's files stay until the end, so that no deletion of
    // thousands of cache files slows the run after it.
    const pairs = [];
    if (BUSY) stopBusy = startBusyLoad();
    for (let pair = 0; pair < PAIRS; pair += 1) {
      const last = pair === PAIRS - 1;
      // The last pair keeps its window for the figures below, so its command-line run goes first.
      const windowFirst = pair % 2 === 1 && !last;
      let cli = windowFirst
        ? undefined
        : await cliPreparation(folder, scenarios);
      const window = await windowHandOver(folder, scenarios);
      if (last) {
        ({ scenario, app } = window);
      } else {
        await window.scenario.dispose({ keepFiles: true });
      }
      cli ??= await cliPreparation(folder, scenarios);
      pairs.push({ cli, ...window });
      const others = Object.entries(window.times)
        .filter(
          ([command, seconds]) =>
            command !== "start_session_cache" &&
            command !== "session_cache_progress" &&
            seconds >= 0.01,
        )
        .map(([command, seconds]) => `${command} ${seconds.toFixed(2)} s`)
        .join(", ");
      console.log(
        `pair ${pair + 1}: command-line preparation ${cli.toFixed(2)} s; window hand-over ` +
          `${window.handOver.toFixed(2)} s, of which preparation ${window.prepare.toFixed(2)} s ` +
          `(${others}) (load ${load()})`,
      );
    }
    stopBusy();
    const ratioOf = (pick) => median(pairs.map(pick)).toFixed(3);
    figures.commandLinePreparation = `median ${median(pairs.map((p) => p.cli)).toFixed(2)} s`;
    figures.windowPreparation = `median ${median(pairs.map((p) => p.prepare)).toFixed(2)} s`;
    figures.setupToCustomerMode = `median ${median(pairs.map((p) => p.handOver)).toFixed(2)} s`;
    figures["window preparation / command-line preparation"] =
      `${ratioOf((p) => p.prepare / p.cli)} (goal <= 1.03; ${PAIRS} alternated pairs, load ${load()}` +
      `${BUSY ? ", with one busy process per core during both sides" : ""}; ` +
      `the window's end is the poll that found it done, up to 0.25 s late)`;
    figures["hand-over / command-line preparation"] =
      `${ratioOf((p) => p.handOver / p.cli)} (everything from the button to customer mode)`;
    const { id: sessionId } = await onlySession(scenario);
    await waitForPhoto(app, PHOTOS);

    // Next photo with the neighbours preloaded: one step at a time, after the preloads settle.
    const preloaded = [];
    for (let step = 0; step < SAMPLES; step += 1) {
      const next = `IMG_${String(step + 2).padStart(4, "0")}.jpg`;
      await waitForPhoto(app);
      await new Promise((resolve) => setTimeout(resolve, 400));
      await armProbe(app, PREVIEW_SHOWS(next));
      await app.press(Key.ArrowRight);
      preloaded.push(await probeResult(app));
    }
    figures.nextPhotoPreloaded = summary(preloaded);

    // Hide: from the key to the event's row in the store.
    const hides = [];
    for (let sample = 0; sample < SAMPLES; sample += 1) {
      const before = (
        await scenario.sql(`SELECT count(*) AS n FROM selection_events`)
      )[0].n;
      await waitForPhoto(app);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const pressed = performance.now();
      await app.press(Key.Delete);
      await poll(
        async () =>
          (await scenario.sql(`SELECT count(*) AS n FROM selection_events`))[0]
            .n > before,
        "the stored hide",
        30000,
        2,
      );
      hides.push(performance.now() - pressed);
    }
    figures.hideKeyToStoredEvent = `${summary(hides)} (includes the WebDriver key and sqlite3 polling)`;

    // A far, cold photo: undo jumps back to the first hidden photo, outside the preload window.
    const far = [];
    for (let sample = 0; sample < 4; sample += 1) {
      // One step per photo drawn, or the presses wait behind each other.
      for (let step = 0; step < 15; step += 1) {
        await app.press(Key.ArrowRight);
        await waitForPhoto(app);
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
      const hiddenFirst = await scenario.sql(
        `SELECT p.display_name AS name FROM selection_events e JOIN local_photos p ON p.photo_key = e.photo_key AND p.session_id = e.session_id WHERE e.session_id = '${sessionId}' AND p.state = 'hidden' ORDER BY e.sequence_number DESC LIMIT 1`,
      );
      await armProbe(app, PREVIEW_SHOWS(hiddenFirst[0].name));
      await app.press(Key.Control, "z");
      far.push(await probeResult(app));
    }
    figures.nextPhotoCold = `${summary(far)} (undo back to a photo ~15 places away)`;

    // Tile zoom: from the key to every tile on screen decoded, a frame later.
    const zooms = [];
    for (let sample = 0; sample < 10; sample += 1) {
      await app.press(Key.ArrowRight);
      await waitForPhoto(app);
      // A customer looks at a photo for a moment before zooming into it.
      await new Promise((resolve) => setTimeout(resolve, 800));
      await armProbe(app, TILES_SHOWN);
      await app.press(Key.Space);
      zooms.push(await probeResult(app));
      await app.press(Key.Space);
    }
    figures.tileZoom = `${summary(zooms)} (goal <= 100 ms; load ${load()})`;

    const memory = await treeMemoryMiB(await app.pid());
    figures.memoryPssMiB = `${memory.mib.toFixed(0)} MiB over ${memory.processes.join(", ")}`;
  } finally {
    stopBusy();
    for (const each of scenarios) await each.dispose();
  }
  const text = Object.entries(figures)
    .map(
      ([name, value]) =>
        `${name}: ${typeof value === "number" ? value.toFixed(1) : value}`,
    )
    .join("\n");
  console.log(`\n${text}`);
  if (process.env.PERF_OUT) await writeFile(process.env.PERF_OUT, `${text}\n`);
}

await main();
