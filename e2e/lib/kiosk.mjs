// The application as a scenario sees it: fresh data, cache and home directories, the real window
// started through WebKitWebDriver, the ERP test server, and readers of what is stored (the
// command-line bridge and SQL reads of the store).
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { ErpTestServer } from "../../tools/erp-server/lib/app.mjs";
import { Driver, GiveUp, Key, PAGE_LIVE, poll } from "./webdriver.mjs";

const run = promisify(execFile);

export const ROOT = resolve(import.meta.dirname, "../..");
const BUILD_DIR = resolve(ROOT, process.env.BUILD_DIR ?? "build");
export const APP_BINARY = join(BUILD_DIR, "kavri-select");
export const CLI_BINARY = join(BUILD_DIR, "kavri-select-cli");
export const SCREENSHOT_DIR = join(BUILD_DIR, "e2e-screenshots");

export const ADMIN_PASSWORD = "studio-2046";
export const DEVICE_TOKEN = "e2e-device-token-0123456789abcdef";
export { GiveUp, Key, poll };

// Application processes started here and not yet ended: killed if the test process exits early.
const liveApps = new Set();
process.once("exit", () => {
  for (const pid of liveApps) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

/**
 * One scenario's world. `Scenario.start(name)` makes the directories; `launch()` starts the
 * application (again after a quit or a crash); `dispose()` ends everything it started.
 */
export class Scenario {
  // `root` reuses a directory that outlives the scenario (a benchmark's prepared order).
  static async start(name, { erp = false, display, root: kept } = {}) {
    const root = kept ?? (await mkdtemp(join(tmpdir(), `kavri-e2e-${name}-`)));
    const scenario = new Scenario(name, root);
    // Another X screen (e2e/lib/screen.mjs) instead of the suite's.
    scenario.display = display;
    for (const dir of ["data", "cache", "config", "home", "photos", "exports"]) {
      await mkdir(join(root, dir), { recursive: true });
    }
    await mkdir(SCREENSHOT_DIR, { recursive: true });
    if (erp) {
      scenario.erp = new ErpTestServer({ tokens: [DEVICE_TOKEN] });
      scenario.erpUrl = await scenario.erp.listen(0);
    }
    return scenario;
  }

  constructor(name, root) {
    this.name = name;
    this.root = root;
    this.photoDir = join(root, "photos");
    this.exportDir = join(root, "exports");
    this.dataDir = join(root, "data", "com.kavri.select");
    this.cacheDir = join(root, "cache", "com.kavri.select");
    this.app = undefined;
    this.shots = 0;
  }

  // The environment of the application and of the command-line bridge.
  env(extra = {}) {
    return {
      ...process.env,
      HOME: join(this.root, "home"),
      XDG_DATA_HOME: join(this.root, "data"),
      XDG_CACHE_HOME: join(this.root, "cache"),
      XDG_CONFIG_HOME: join(this.root, "config"),
      // No accessibility bus: nothing here reads it, and it only adds processes.
      NO_AT_BRIDGE: "1",
      // Xvfb has no GPU: WebKit draws with Mesa's software renderer, not through DMA buffers.
      LIBGL_ALWAYS_SOFTWARE: "1",
      WEBKIT_DISABLE_DMABUF_RENDERER: "1",
      ...(this.display && { DISPLAY: this.display }),
      ...extra,
    };
  }

  /**
   * Starts the application. `folder` answers the folder dialog and `saveAs` the save dialog
   * (automation only); both are fixed for the life of this process. `env` adds to its
   * environment. `driverCommand` starts WebKitWebDriver some other way (under the kiosk
   * session, say).
   */
  async launch({
    folder = this.photoDir,
    saveAs = join(this.exportDir, "selection.csv"),
    env: extraEnv = {},
    driverCommand,
  } = {}) {
    if (this.app) throw new Error("the application is already running");
    const env = this.env({
      KAVRI_AUTOMATION_OPEN_DIALOG: folder,
      KAVRI_AUTOMATION_SAVE_DIALOG: saveAs,
      ...extraEnv,
    });
    const driver = await Driver.start(env, driverCommand && { command: driverCommand });
    try {
      const session = await driver.newSession(APP_BINARY);
      this.app = new RunningApp(this, driver, session);
      const pid = await this.app.pid();
      if (pid !== undefined) liveApps.add(pid);
      // Kept for the end: a scenario that outlives its WebDriver session still ends its process.
      this.app.launchedPid = pid;
      await poll(
        () => session.execute(PAGE_LIVE),
        "the page to load",
      );
      await this.app.waitForText("卡维店内选片系统");
      await this.app.recordPageErrors();
      return this.app;
    } catch (error) {
      await driver.stop();
      this.app = undefined;
      throw error;
    }
  }

  // Ends the application the way a person does: the window closes, the process exits.
  async quit() {
    const app = this.app;
    if (!app) return;
    this.app = undefined;
    const pid = await app.pid();
    await app.session.close().catch(() => undefined);
    if (pid !== undefined) await waitForExit(pid, 15000);
    await app.driver.stop();
  }

  // Ends the application abruptly, as a power cut would.
  async crash() {
    const app = this.app;
    if (!app) return;
    this.app = undefined;
    const pid = await app.pid();
    if (pid === undefined) throw new Error("the application process was not found");
    process.kill(pid, "SIGKILL");
    await waitForExit(pid, 15000);
    await app.driver.stop();
  }

  // Ends the application and removes the scenario's files, unless `keepFiles` (the caller
  // removes `root` later: a benchmark keeps them so that no deletion slows the next run).
  async dispose({ keepFiles = false } = {}) {
    const app = this.app;
    this.app = undefined;
    if (app) {
      const pid = (await app.pid().catch(() => undefined)) ?? app.launchedPid;
      await app.session.close().catch(() => undefined);
      if (
        pid !== undefined &&
        !(await waitForExit(pid, 5000).then(
          () => true,
          () => false,
        ))
      ) {
        process.kill(pid, "SIGKILL");
      }
      await app.driver.stop();
    }
    if (this.erp) await this.erp.close();
    // WebKit's helper processes may still be finishing their last writes for a moment.
    if (!process.env.E2E_KEEP && !keepFiles) {
      await rm(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  }

  // A command through the command-line bridge, against this scenario's store and cache. The
  // arguments go through standard input: they may carry the admin password.
  async cli(command, args = {}) {
    try {
      const called = run(CLI_BINARY, ["call", command, "-"], {
        env: this.env(),
        maxBuffer: 256 * 1024 * 1024,
      });
      called.child.stdin.end(JSON.stringify(args));
      const { stdout } = await called;
      // Backend events (preparation progress) come first, one line each; the answer is last.
      return JSON.parse(stdout.trimEnd().split("\n").at(-1));
    } catch (failure) {
      throw new Error(
        `kavri-select-cli call ${command}: ${failure.stdout ?? ""}${failure.stderr ?? ""}`,
      );
    }
  }

  // Rows of one read-only query of the store.
  async sql(query) {
    const store = join(this.dataDir, "kavri-select.sqlite3");
    const { stdout } = await run("sqlite3", ["-json", `file:${store}?mode=ro`, query]);
    return stdout.trim() === "" ? [] : JSON.parse(stdout);
  }

  async erpState() {
    return (await fetch(`${this.erpUrl}/__control/state`)).json();
  }

  async erpControl(action, body) {
    const response = await fetch(`${this.erpUrl}/__control/${action}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`ERP control ${action}: ${response.status}`);
    return response.json();
  }

  async sessionDirs() {
    return (await readdir(this.cacheDir, { withFileTypes: true }).catch(() => []))
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name);
  }
}

async function waitForExit(pid, timeoutMs) {
  await poll(() => !isAlive(pid), `process ${pid} to end`, timeoutMs);
  liveApps.delete(pid);
}

// Every process: pid → {name, parent}.
export async function processTable() {
  const processes = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    if (stat === "") continue;
    // pid (comm) state ppid …; comm may hold spaces, so split after the last ")".
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    processes.set(Number(entry), { name, parent: Number(fields[1]) });
  }
  return processes;
}

// The web process below the application (its name is cut to 15 characters).
export async function webProcessOf(appPid) {
  const processes = await processTable();
  for (const [pid, { name }] of processes) {
    if (!name.startsWith("WebKitWebProces")) continue;
    for (let at = processes.get(pid); at !== undefined; at = processes.get(at.parent)) {
      if (at.parent === appPid) return pid;
    }
  }
  return undefined;
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The running window, driven through one WebDriver session. */
export class RunningApp {
  constructor(scenario, driver, session) {
    this.scenario = scenario;
    this.driver = driver;
    this.session = session;
  }

  // The application's process: the kavri-select below the process that runs this
  // WebKitWebDriver (the driver itself, or a session that runs it).
  async pid() {
    const processes = await processTable();
    const below = (pid) => {
      for (let at = processes.get(pid); at !== undefined; at = processes.get(at.parent)) {
        if (at.parent === this.driver.child.pid) return true;
      }
      return false;
    };
    for (const [pid, { name }] of processes) {
      if (name === "kavri-select" && below(pid)) return pid;
    }
    return undefined;
  }

  execute(script, args) {
    return this.session.execute(script, args);
  }

  // Keeps the page's errors (console.error, uncaught errors and rejections) for failure reports.
  recordPageErrors() {
    return this.session.execute(`
      if (window.__e2eErrors) return;
      const errors = (window.__e2eErrors = []);
      const text = (value) => (value instanceof Error ? String(value) + " @ " + value.stack : String(value));
      const original = console.error.bind(console);
      console.error = (...values) => {
        errors.push(values.map(text).join(" "));
        original(...values);
      };
      addEventListener("error", (event) => errors.push(text(event.error ?? event.message)));
      addEventListener("unhandledrejection", (event) => errors.push("unhandled: " + text(event.reason)));`);
  }

  pageErrors() {
    return this.session.execute("return window.__e2eErrors ?? [];");
  }

  // The visible text of the page.
  text() {
    return this.session.execute("return document.body.innerText;");
  }

  async waitForText(needle, timeoutMs = 30000) {
    return poll(
      async () => (await this.text()).includes(needle),
      `the text "${needle}"`,
      timeoutMs,
    );
  }

  // Text of the first element matching `css`, or null.
  textOf(css) {
    return this.session.execute(
      "const element = document.querySelector(arguments[0]); return element ? element.innerText : null;",
      [css],
    );
  }

  async waitFor(css, timeoutMs = 30000) {
    return poll(
      () => this.session.execute("return document.querySelector(arguments[0]);", [css]),
      `an element ${css}`,
      timeoutMs,
    );
  }

  // The enabled button whose text (or aria-label) is `label`, waited for.
  async button(label, timeoutMs = 30000) {
    return poll(
      () =>
        this.session.execute(
          `const wanted = arguments[0];
           return [...document.querySelectorAll("button")].find((button) =>
             !button.disabled &&
             (button.innerText.trim() === wanted || button.getAttribute("aria-label") === wanted)) ?? null;`,
          [label],
        ),
      `an enabled button "${label}"`,
      timeoutMs,
    );
  }

  async click(label) {
    await this.session.click(await this.button(label));
  }

  // The input inside the label whose text starts with `label`, or carrying aria-label `label`.
  async field(label) {
    return poll(
      () =>
        this.session.execute(
          `const wanted = arguments[0];
           const byAria = document.querySelector('[aria-label="' + CSS.escape(wanted) + '"]');
           if (byAria) return byAria;
           const owner = [...document.querySelectorAll("label")].find((candidate) =>
             candidate.innerText.trim().startsWith(wanted));
           return owner ? owner.querySelector("input, select, textarea") : null;`,
          [label],
        ),
      `a field "${label}"`,
    );
  }

  async fill(label, text) {
    const element = await this.field(label);
    await this.session.clear(element);
    if (text !== "") await this.session.type(element, text);
  }

  // Presses keys together on the page (modifiers first).
  async press(...keys) {
    await this.session.press(...keys);
  }

  invoke(command, args) {
    return this.session.invoke(command, args);
  }

  // Whether an image has loaded: complete with a natural width.
  imageLoaded(css) {
    return this.session.execute(
      "const image = document.querySelector(arguments[0]); return !!image && image.complete && image.naturalWidth > 0;",
      [css],
    );
  }

  // A screenshot of the whole screen (what a person sees, the window's lock
  // included), named after the scenario and the screen.
  async screenshot(screen) {
    this.scenario.shots += 1;
    const file = join(
      SCREENSHOT_DIR,
      `${this.scenario.name}-${String(this.scenario.shots).padStart(2, "0")}-${screen}.png`,
    );
    await run("scrot", ["--overwrite", file], { timeout: 20000, env: this.scenario.env() });
    return file;
  }
}

/**
 * Runs `body` with a fresh scenario and always cleans up. On failure the error is extended with
 * what the page showed: a screenshot path and the page's text.
 */
export async function withScenario(name, options, body) {
  const { limitMs = 150000, ...scenarioOptions } = options;
  const scenario = await Scenario.start(name, scenarioOptions);
  let timer;
  try {
    // The scenario's own deadline, below the runner's, so that a hang still reports the screen.
    const deadline = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`the scenario took longer than ${limitMs / 1000} s`)),
        limitMs,
      );
    });
    await Promise.race([body(scenario), deadline]);
  } catch (error) {
    let shown = "";
    if (scenario.app) {
      try {
        shown += `\nscreenshot: ${await scenario.app.screenshot("FAILED")}`;
      } catch {
        // the window may be gone
      }
      try {
        shown += `\npage text:\n${await scenario.app.text()}`;
        const errors = await scenario.app.pageErrors();
        if (errors.length > 0) shown += `\npage errors:\n${errors.join("\n")}`;
      } catch {
        shown += "\n(the page could not be read)";
      }
    }
    throw shown === "" ? error : new Error(`${error.message}${shown}`, { cause: error });
  } finally {
    clearTimeout(timer);
    await scenario.dispose();
  }
}
