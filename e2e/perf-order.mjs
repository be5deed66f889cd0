// A large order against a small one in the real window (not part of `make test`; run through
// `e2e/perf order`): the same steps on 1,000 and on 100 photos of 12 megapixels — resume from the
// setup screen, next photo, hide (key → stored answer on screen), zoom, the overview opened and one
// screen of it scrolled — and the web process's resident memory, each printed beside the small
// order's with their ratio; and a hide pressed as soon as the resume has handed over, while the
// whole cache is still verified in the background, beside the same hide once that has ended. The
// orders are made and prepared once through the command-line tool and kept in the build
// directory; each run starts from the store as it was after preparation.
import { cp, mkdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { ADMIN_PASSWORD, Key, ROOT, Scenario, poll, processTable } from "./lib/kiosk.mjs";
import { waitForPhoto } from "./lib/flows.mjs";
import {
  IMAGES_SHOWN,
  PREVIEW_SHOWS,
  TILES_SHOWN,
  armProbe,
  load,
  median,
  prepareThroughCli,
  probeResult,
  sleep,
  writeCopiedFolder,
} from "./lib/perfProbe.mjs";

const SIZES = (process.env.PERF_ORDERS ?? "100,1000").split(",").map(Number);
const WIDTH = 4000;
const HEIGHT = 3000;
const SAMPLES = Number(process.env.PERF_SAMPLES ?? 10);
// Rounds alternate which order goes first, so that neither always pays for a cold start.
const ROUNDS = Math.max(1, Number(process.env.PERF_ROUNDS ?? 2));
const KEPT = resolve(ROOT, process.env.BUILD_DIR ?? "build", "bench-orders");
const GOALS = { step: 1.2, memory: 1.5 };
// PERF_STEPS=resume times the resume alone, PERF_STEPS=next the resume and the next photo: a
// launch per round, so many rounds stay short.
const RESUME_ONLY = process.env.PERF_STEPS === "resume";
const NEXT_ONLY = process.env.PERF_STEPS === "next";
const FIGURES = RESUME_ONLY
  ? ["resume"]
  : NEXT_ONLY
    ? ["resume", "next"]
    : ["resume", "next", "hide", "zoom", "overview", "scroll", "memory"];

// The order of `count` photos, prepared; made on the first run only.
async function preparedOrder(count) {
  const root = join(KEPT, `order-${count}-${WIDTH}x${HEIGHT}`);
  const done = join(root, "prepared");
  if (await stat(done).catch(() => null)) return root;
  await rm(root, { recursive: true, force: true });
  await mkdir(root, { recursive: true });
  const scenario = await Scenario.start(`order-${count}`, { root });
  console.log(
    `perf order: making and preparing ${count} photos of ${WIDTH}×${HEIGHT} (kept in ${root}) …`,
  );
  await writeCopiedFolder(scenario.photoDir, { count, width: WIDTH, height: HEIGHT });
  await scenario.cli("set_admin_password", { password: ADMIN_PASSWORD });
  await prepareThroughCli(scenario, scenario.photoDir, `KV-PERF-${count}`);
  await cp(join(root, "data"), join(root, "data-prepared"), { recursive: true });
  await writeFile(done, `${new Date().toISOString()}\n`);
  return root;
}

// Resident memory of the application's web process, MiB.
async function webProcessRssMiB(app) {
  const appPid = await app.pid();
  const processes = await processTable();
  let kib = 0;
  for (const [pid, { name }] of processes) {
    if (!name.startsWith("WebKitWebProces")) continue;
    for (let at = processes.get(pid); at !== undefined; at = processes.get(at.parent)) {
      if (at.parent !== appPid) continue;
      const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
      kib += Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0);
      break;
    }
  }
  return kib / 1024;
}

// Times, inside the page, from a key to the frame after `doneScript` holds; `samples` times.
async function keySamples(app, key, doneScript, { before, after } = {}) {
  const times = [];
  for (let sample = 0; sample < SAMPLES; sample += 1) {
    if (before) await before(sample);
    // Keys act on the photo drawn: a press made earlier would wait for it, and a hide do nothing.
    await waitForPhoto(app);
    await sleep(300);
    await armProbe(app, typeof doneScript === "function" ? doneScript(sample) : doneScript);
    await app.press(key);
    times.push(await probeResult(app));
    if (after) await after(sample);
  }
  return median(times);
}

// The hide's answer taken over by the page: commands run one at a time in the order called, so a
// light command called after the key answers only once the hide's append has answered (and its
// snapshot has been taken over in the same task).
const HIDE_ANSWERED = `(() => {
     const probe = window.__perf;
     probe.behind ??= window.kavriHost.invoke("load_customer_lock", {}).finally(() => (probe.answered = true));
     return probe.answered === true; })()`;

// One hide, from the key to its answer on screen, pressed as the samples' keys are; it must have
// hidden the photo shown (a key pressed too early does nothing and would time nothing).
async function oneHide(app) {
  const kept = () =>
    app.execute(
      `return document.querySelector('[data-testid="viewer-position"]')?.innerText.split(" / ")[1];`,
    );
  await waitForPhoto(app);
  await sleep(300);
  const before = await kept();
  await armProbe(app, HIDE_ANSWERED);
  await app.press(Key.Delete);
  const ms = await probeResult(app);
  if ((await kept()) === before) throw new Error(`the hide left ${before} photos kept`);
  return ms;
}

// Whether the background verification of the resumed session's cache still runs.
async function verificationRuns(app) {
  const lock = await app.invoke("load_customer_lock", {});
  const sessionId = lock.value?.sessionId;
  if (sessionId === undefined) throw new Error("no session holds the lock");
  // Past the end of the ready list: only the state, not the photos' records.
  const progress = await app.invoke("session_cache_progress", { sessionId, since: 1e9 });
  // A resume whose cache passed at once leaves no verification to follow.
  return progress.value?.running === true;
}

const THUMBNAILS_SHOWN = IMAGES_SHOWN(".overview-cell img", ".overview-scroll");

// One screen of the overview scrolled: from the scroll to the frame after the thumbnails in view
// are shown.
async function scrollOneScreen(app) {
  const answer = await app.session.executeAsync(`
    window.__perf = {};
    const probe = window.__perf;
    const scroller = document.querySelector(".overview-scroll");
    const start = performance.now();
    scroller.scrollTop += scroller.clientHeight;
    return await new Promise((resolve) => {
      const check = () => {
        if (${THUMBNAILS_SHOWN}) requestAnimationFrame(() => resolve(performance.now() - start));
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });`);
  if (answer.failure !== undefined) throw new Error(`the overview scroll: ${answer.failure}`);
  return answer.value;
}

async function measure(count) {
  const root = await preparedOrder(count);
  await rm(join(root, "data"), { recursive: true, force: true });
  await cp(join(root, "data-prepared"), join(root, "data"), { recursive: true });
  const scenario = await Scenario.start(`order-${count}`, { root });
  const log = join(root, "commands.log");
  await rm(log, { force: true });
  try {
    const app = await scenario.launch({ env: { KAVRI_BENCH_COMMAND_LOG: log } });
    const figures = { load: load() };
    await app.waitFor(".resume-card");
    await sleep(500);
    await armProbe(app, PREVIEW_SHOWS("IMG_0001.jpg"), "click");
    await app.click("继续上次选片");
    figures.resume = await probeResult(app);
    await waitForPhoto(app, count);
    if (RESUME_ONLY) return figures;

    // A hide as soon as the resume has handed over, while the whole cache is still verified in
    // the background, then the same hide once that verification has ended. Each hides the photo
    // shown and moves on.
    let hidden = 0;
    if (FIGURES.includes("hide")) {
      figures.hideVerifying = await oneHide(app);
      figures.verifyingAtAnswer = await verificationRuns(app);
      const verified = async () => !(await verificationRuns(app));
      await poll(verified, "the verification's end", 600000, 200);
      figures.hideVerified = await oneHide(app);
      hidden = 2;
    }

    // Next photo with the neighbours preloaded.
    figures.next = await keySamples(app, Key.ArrowRight, (sample) =>
      PREVIEW_SHOWS(`IMG_${String(sample + 2 + hidden).padStart(4, "0")}.jpg`),
    );
    if (NEXT_ONLY) return figures;
    figures.hide = await keySamples(app, Key.Delete, HIDE_ANSWERED);
    // Zoom: a step, a customer's look at the photo, then Space to the centre tiles on screen.
    figures.zoom = await keySamples(app, Key.Space, TILES_SHOWN, {
      before: async () => {
        await app.press(Key.ArrowRight);
        await waitForPhoto(app);
        await sleep(500);
      },
      after: () => app.press(Key.Space),
    });

    // The overview opened (its thumbnails in view shown), one screen scrolled, then closed.
    const scrolls = [];
    figures.overview = await keySamples(app, "g", THUMBNAILS_SHOWN, {
      after: async () => {
        scrolls.push(await scrollOneScreen(app));
        await app.press("g");
        await app.waitFor(".customer-viewer");
      },
    });
    figures.scroll = median(scrolls);
    figures.memory = await webProcessRssMiB(app);
    figures.backend = await readFile(log, "utf8").catch(() => "");
    return figures;
  } finally {
    await scenario.dispose({ keepFiles: true });
  }
}

// The backend's median time of a command in one run's log, ms.
function commandMedian(logText, command) {
  const times = logText
    .split("\n")
    .filter((line) => line.startsWith(`${command} `))
    .map((line) => Number(line.split(" ")[1]));
  return times.length ? `${median(times).toFixed(1)} ms` : "-";
}

async function main() {
  const [small, large] = SIZES;
  if (large === undefined) throw new Error("PERF_ORDERS names two order sizes");
  const measured = { [small]: [], [large]: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const count of round % 2 ? [large, small] : [small, large]) {
      measured[count].push(await measure(count));
    }
  }
  // Each figure: the median of the rounds' medians; the backend log and load of every round.
  const runs = {};
  for (const count of [small, large]) {
    const each = measured[count];
    runs[count] = { backend: each.map((run) => run.backend).join("\n") };
    runs[count].load = each.map((run) => run.load).join(", ");
    runs[count].resumes = each.map((run) => run.resume.toFixed(1)).join(", ");
    if (FIGURES.includes("hide")) {
      runs[count].hideVerifying = median(each.map((run) => run.hideVerifying));
      runs[count].hideVerified = median(each.map((run) => run.hideVerified));
      runs[count].verifyingRuns = each.filter((run) => run.verifyingAtAnswer).length;
    }
    for (const name of FIGURES) {
      runs[count][name] = median(each.map((run) => run[name]));
    }
  }
  const rows = [
    ["resume (button → first photo shown)", "resume", "ms", GOALS.step],
    ["next photo, preloaded", "next", "ms", GOALS.step],
    ["hide (key → stored answer on screen)", "hide", "ms", GOALS.step],
    ["zoom (Space → centre tiles shown)", "zoom", "ms", GOALS.step],
    ["overview opened, thumbnails in view shown", "overview", "ms", GOALS.step],
    ["overview, one screen scrolled", "scroll", "ms", GOALS.step],
    ["web process resident memory", "memory", "MiB", GOALS.memory],
  ].filter(([, name]) => FIGURES.includes(name));
  const lines = rows.map(([label, name, unit, goal]) => {
    const ratio = runs[large][name] / runs[small][name];
    return (
      `${label}: ${large} photos ${runs[large][name].toFixed(1)} ${unit}, ${small} photos ` +
      `${runs[small][name].toFixed(1)} ${unit}, ratio ${ratio.toFixed(2)} (goal <= ${goal}; ` +
      `${ratio <= goal ? "met" : "missed"})`
    );
  });
  if (!RESUME_ONLY && !NEXT_ONLY) {
    const during = (count) => {
      const run = runs[count];
      return (
        `${count} photos ${run.hideVerifying.toFixed(1)} ms against ${run.hideVerified.toFixed(1)} ms ` +
        `after it, ratio ${(run.hideVerifying / run.hideVerified).toFixed(2)} (verification still ` +
        `running at the answer in ${run.verifyingRuns} of ${ROUNDS} rounds)`
      );
    };
    lines.push(
      `hide while the resume's verification runs (key → stored answer on screen, pressed once the ` +
        `resume has handed over): ${during(large)}, ${during(small)}`,
    );
    lines.push(
      `backend append_selection_event median: ${large} photos ${commandMedian(runs[large].backend, "append_selection_event")}, ` +
        `${small} photos ${commandMedian(runs[small].backend, "append_selection_event")}`,
    );
  }
  lines.push(
    `resume of each round, ms: ${small} photos ${runs[small].resumes}; ${large} photos ${runs[large].resumes}`,
    `load average at the start of each order's run: ${small} photos ${runs[small].load}, ` +
      `${large} photos ${runs[large].load}; medians of ${ROUNDS} alternated rounds of ${SAMPLES} ` +
      `samples each; the machine is shared`,
  );
  console.log(`\n${lines.join("\n")}`);
  if (process.env.PERF_OUT) await writeFile(process.env.PERF_OUT, `${lines.join("\n")}\n`);
}

await main();
