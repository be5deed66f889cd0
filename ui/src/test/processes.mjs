// Child processes for the integration tests: the ERP test server, and the
// backend's command-line bridge as the page's host. Plain JavaScript because
// the page's type-check knows no Node.js types; see processes.d.mts.

import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));

/** The command-line bridge: KAVRI_SELECT_CLI, or the build's own. */
export const cliPath =
  process.env.KAVRI_SELECT_CLI || path.join(repoRoot, "build", "kavri-select-cli");

/** The soak runs only when asked for: it takes longer than the rest of the tests together. */
export const soakRequested = Boolean(process.env.KAVRI_ERP_SOAK);
/** The soak's seed for the server's faults and the worker's jitter: KAVRI_ERP_SOAK_SEED. */
export const soakSeed = Number(process.env.KAVRI_ERP_SOAK_SEED) || 20261214;

export function cliAvailable() {
  try {
    accessSync(cliPath, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/** Ends `child` when the test process ends, even if a test forgot to stop it. */
function endWithThisProcess(child) {
  const end = () => child.kill("SIGTERM");
  process.once("exit", end);
  child.once("exit", () => process.off("exit", end));
}

/** Resolves with the first stdout line of a child, or fails when it exits first. */
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const onExit = (code) =>
      reject(new Error(`${what} exited (${code}) before answering: ${stderr}`));
    child.once("exit", onExit);
    lines.once("line", (line) => {
      child.off("exit", onExit);
      lines.close();
      resolve(line);
    });
  });
}

/** The ERP test server on a free loopback port, started from the repository. */
export async function startErpServer({ token, extraArgs = [] }) {
  const child = spawn(
    process.execPath,
    [
      path.join(repoRoot, "tools", "erp-server", "server.mjs"),
      "--port",
      "0",
      "--token",
      token,
      "--allow-origin",
      "*",
      ...extraArgs,
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  endWithThisProcess(child);
  const { listening: baseUrl } = JSON.parse(await firstLine(child, "ERP test server"));

  async function control(method, action, body) {
    const response = await fetch(`${baseUrl}/__control/${action}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`control ${action} refused: ${JSON.stringify(answer)}`);
    return answer;
  }

  return {
    baseUrl,
    control,
    setFaults: (faults) => control("POST", "faults", faults),
    clearFaults: () => control("POST", "faults/clear"),
    reset: () => control("POST", "reset"),
    state: () => control("GET", "state"),
    requests: async () => (await control("GET", "requests")).requests,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * `kavri-select-cli serve` on private data and cache directories, as an
 * object with the host's `invoke`. Requests are answered in order, one line
 * each; event lines (preview progress) are skipped.
 */
export async function startCliBridge() {
  const home = mkdtempSync(path.join(tmpdir(), "kavri-erp-it-"));
  const child = spawn(cliPath, ["serve"], {
    stdio: ["pipe", "pipe", "pipe"],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CACHE_HOME: path.join(home, "cache"),
    },
  });
  endWithThisProcess(child);
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const waiting = [];
  let lastCommand = "";
  let exitError;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    if ("event" in answer) return;
    const next = waiting.shift();
    if (!next) return;
    if ("ok" in answer) next.resolve(answer.ok);
    else if ("error" in answer) next.reject(answer.error);
    else next.reject(answer.rejected);
  });
  child.once("exit", (code) => {
    exitError = new Error(`command-line bridge exited (${code}) during ${lastCommand}: ${stderr}`);
    for (const next of waiting.splice(0)) next.reject(exitError);
  });

  return {
    // The application data directory: the store and the conflict reports.
    dataDir: path.join(home, "data", "com.kavri.select"),
    invoke(command, args) {
      if (exitError) return Promise.reject(exitError);
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        lastCommand = command;
        child.stdin.write(`${JSON.stringify({ command, args })}\n`);
      });
    },
    async close() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.stdin.end();
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * The conflict report pairs the backend wrote into `dataDir`, oldest first:
 * "{session}-{seconds}-local.json" beside "-server.json".
 */
export function readConflictReports(dataDir) {
  const folder = path.join(dataDir, "sync-conflicts");
  let names;
  try {
    names = readdirSync(folder);
  } catch {
    return [];
  }
  return names
    .map((name) => /^(.+)-(\d+)-local\.json$/.exec(name))
    .filter((match) => match !== null)
    .sort((a, b) => Number(a[2]) - Number(b[2]))
    .map(([name, sessionId, seconds]) => ({
      sessionId,
      localJson: readFileSync(path.join(folder, name), "utf8"),
      serverJson: readFileSync(path.join(folder, `${sessionId}-${seconds}-server.json`), "utf8"),
    }));
}
