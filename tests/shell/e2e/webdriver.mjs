// A small WebDriver client for driving the application through WebKitWebDriver, and the helpers
// the end-to-end tests share. Every wait polls with a deadline; nothing sleeps a fixed time.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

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

// Calls `probe` until it returns a truthy value; throws `what` after `timeoutMs`.
export async function poll(probe, what, timeoutMs = 30000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// One WebKitWebDriver process; the application it starts inherits `env`.
export class Driver {
  static async start(env) {
    const port = await freePort();
    const process = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    process.stderr.on("data", (chunk) => (stderr += chunk));
    const driver = new Driver(`http://127.0.0.1:${port}`, process);
    await poll(async () => {
      if (process.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
      const status = await fetch(`${driver.base}/status`);
      return status.ok;
    }, "WebKitWebDriver to listen");
    return driver;
  }

  constructor(base, process) {
    this.base = base;
    this.process = process;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`);
    }
    return answer.value;
  }

  // Starts the application and waits until its page has the host object.
  async newSession(binary) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
      },
    });
    const session = new Session(this, value.sessionId);
    await poll(
      () => session.execute("return document.readyState === 'complete' && !!window.kavriHost"),
      "the page to load",
    );
    return session;
  }

  async stop() {
    if (this.process.exitCode !== null) return;
    const ended = new Promise((resolve) => this.process.once("exit", resolve));
    this.process.kill();
    await ended;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  execute(script, args = []) {
    return this.driver.request("POST", `/session/${this.id}/execute/sync`, { script, args });
  }

  // `script` is the body of an async function; its return value is the answer.
  executeAsync(script, args = []) {
    const wrapped =
      "const done = arguments[arguments.length - 1];" +
      `(async (...args) => { ${script} })(...Array.prototype.slice.call(arguments, 0, -1))` +
      ".then((value) => done({ value }), (failure) => done({ failure: failure instanceof Error ? " +
      "String(failure) : failure }));";
    return this.driver.request("POST", `/session/${this.id}/execute/async`, {
      script: wrapped,
      args,
    });
  }

  // Resolves with {value} or {failure} of kavriHost.invoke.
  invoke(command, args) {
    return this.executeAsync("return await window.kavriHost.invoke(args[0], args[1]);", [
      command,
      args,
    ]);
  }

  // Ends the session; WebKitWebDriver closes the window, which ends the application.
  close() {
    return this.driver.request("DELETE", `/session/${this.id}`);
  }
}
