// A small W3C WebDriver client over fetch, for driving the application through WebKitWebDriver.
// Every wait polls with a deadline; nothing sleeps a fixed time.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as delay } from "node:timers/promises";

// The W3C key codes the scenarios press.
export const Key = Object.freeze({
  Null: "\uE000",
  Backspace: "\uE003",
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Control: "\uE009",
  Escape: "\uE00C",
  Space: "\uE00D",
  ArrowLeft: "\uE012",
  ArrowRight: "\uE014",
  Delete: "\uE017",
});

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// The page has loaded, has its host object and its live screen: the setup screen index.html
// draws first is inert until the script has replaced it.
export const PAGE_LIVE =
  "return document.readyState === 'complete' && !!window.kavriHost && " +
  "!document.getElementById('root')?.hasAttribute('inert')";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Thrown by a probe when waiting longer cannot help (the screen shows a failure).
export class GiveUp extends Error {}

// Calls `probe` until it returns a truthy value; throws, naming `what`, after `timeoutMs`.
// A probe that throws is asked again, unless it throws GiveUp.
export async function poll(probe, what, timeoutMs = 30000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      lastError = undefined;
    } catch (error) {
      if (error instanceof GiveUp) throw error;
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(
        `timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`,
      );
    }
    await delay(intervalMs);
  }
}

// Every WebKitWebDriver still running; ended with this process, however it ends, so that no
// driver or application outlives a crashed or interrupted test run.
const liveDrivers = new Set();
process.once("exit", () => {
  for (const child of liveDrivers) child.kill("SIGKILL");
});
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, () => {
    for (const child of liveDrivers) child.kill("SIGKILL");
    process.exit(128 + (signal === "SIGINT" ? 2 : 15));
  });
}

// One WebKitWebDriver process; the application it starts inherits `env`. `command` runs the
// driver some other way (inside a container, say); the port options are added after it.
export class Driver {
  static async start(env, { command = ["WebKitWebDriver"] } = {}) {
    const port = await freePort();
    const [program, ...leading] = command;
    const child = spawn(
      program,
      [...leading, `--port=${port}`, "--host=127.0.0.1"],
      {
        env,
        stdio: ["ignore", "ignore", "pipe"],
      },
    );
    liveDrivers.add(child);
    child.once("exit", () => liveDrivers.delete(child));
    const driver = new this(`http://127.0.0.1:${port}`, child);
    child.stderr.on("data", (chunk) => (driver.stderr += chunk));
    try {
      await poll(async () => {
        if (child.exitCode !== null)
          throw new Error(`WebKitWebDriver ended: ${driver.stderr}`);
        return (await fetch(`${driver.base}/status`)).ok;
      }, "WebKitWebDriver to listen");
    } catch (error) {
      await driver.stop();
      throw error;
    }
    return driver;
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.stderr = ""; // the driver's and the application's standard error
  }

  async request(method, path, body) {
    if (process.env.E2E_TRACE) console.error(`webdriver: ${method} ${path}`);
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const answer = await response.json();
    if (!response.ok) {
      const { error, message } = answer.value ?? {};
      throw new Error(
        `WebDriver ${method} ${path}: ${error ?? response.status}: ${message ?? ""}`,
      );
    }
    return answer.value;
  }

  // Starts the application with `args` and answers its session.
  async newSession(binary, args = []) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary,
            args: ["--automation", ...args],
          },
          timeouts: { script: 60000 },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const ended = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    await Promise.race([ended, delay(5000)]);
    if (this.child.exitCode === null && this.child.signalCode === null)
      this.child.kill("SIGKILL");
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  command(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // `script` is the body of an async function over `args`; its return value is the answer, and
  // a failure comes back as {failure}.
  async executeAsync(script, args = []) {
    const wrapped =
      "const done = arguments[arguments.length - 1];" +
      `(async (...args) => { ${script} })(...Array.prototype.slice.call(arguments, 0, -1))` +
      ".then((value) => done({ value }), (failure) => done({ failure: failure instanceof Error ? " +
      "String(failure) : failure }));";
    return this.command("POST", "/execute/async", { script: wrapped, args });
  }

  // Resolves with {value} or {failure} of kavriHost.invoke.
  invoke(command, args) {
    return this.executeAsync(
      "return await window.kavriHost.invoke(args[0], args[1]);",
      [command, args],
    );
  }

  // Elements: WebDriver references made by `find` or returned from scripts.
  async find(css) {
    return this.command("POST", "/element", {
      using: "css selector",
      value: css,
    });
  }

  async findAll(css) {
    return this.command("POST", "/elements", {
      using: "css selector",
      value: css,
    });
  }

  // WebKitWebDriver scrolls the page, not a scrolling panel, to an element: bring it into view
  // first, as a person scrolls the panel before pressing.
  async click(element) {
    await this.execute("arguments[0].scrollIntoView({ block: 'nearest' });", [
      element,
    ]);
    return this.command("POST", `/element/${element[ELEMENT]}/click`, {});
  }

  clear(element) {
    return this.command("POST", `/element/${element[ELEMENT]}/clear`, {});
  }

  type(element, text) {
    return this.command("POST", `/element/${element[ELEMENT]}/value`, { text });
  }

  // Presses `keys` together (modifiers first) on whatever has the focus, then releases them.
  async press(...keys) {
    const down = keys.map((value) => ({ type: "keyDown", value }));
    const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
    await this.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
    });
    await this.command("DELETE", "/actions");
  }

  // Drags the pointer from the centre of `element` by (dx, dy) pixels.
  async drag(element, dx, dy) {
    const origin = { [ELEMENT]: element[ELEMENT] };
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", duration: 0, origin, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            {
              type: "pointerMove",
              duration: 100,
              origin,
              x: Math.round(dx / 2),
              y: Math.round(dy / 2),
            },
            { type: "pointerMove", duration: 100, origin, x: dx, y: dy },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.command("DELETE", "/actions");
  }

  // A PNG of the view.
  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  // Ends the session; WebKitWebDriver closes the window, which ends the application.
  close() {
    return this.command("DELETE", "");
  }
}
