// End-to-end tests of the application window: the real executable under Xvfb and openbox,
// driven through WebKitWebDriver. Run by tests/shell/run-e2e (which provides the X server).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, poll } from "./webdriver.mjs";

const app = process.env.KAVRI_APP;
assert.ok(app, "KAVRI_APP must name the application executable");
assert.ok(process.env.DISPLAY, "the tests need an X display (tests/shell/run-e2e starts one)");

// A 1 × 1 PNG; an <img> that loads it has naturalWidth 1.
const PIXEL_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
const OPEN_DIALOG_ANSWER = "/srv/orders/A-1001";
const SAVE_DIALOG_ANSWER = "/srv/exports/A-1001.csv";

// A home of its own for every application run of one group, removed afterwards.
function makeHome() {
  const root = mkdtempSync(join(tmpdir(), "kavri-shell-e2e-"));
  const env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    KAVRI_AUTOMATION_OPEN_DIALOG: OPEN_DIALOG_ANSWER,
    KAVRI_AUTOMATION_SAVE_DIALOG: SAVE_DIALOG_ANSWER,
  };
  return {
    root,
    env,
    dataDir: join(root, "data", "com.kavri.select"),
    cacheDir: join(root, "cache", "com.kavri.select"),
  };
}

function x11(command, args) {
  return execFileSync(command, args, { encoding: "utf8" });
}

function mainWindowId() {
  const ids = x11("xdotool", ["search", "--onlyvisible", "--name", "^KAVRI SELECT$"]).trim();
  const list = ids.split("\n").filter(Boolean);
  assert.equal(list.length, 1, `expected one main window, found ${list.length}`);
  return list[0];
}

// What the window manager reports about the window: the observable lock state.
function windowState(id) {
  const state = x11("xprop", ["-id", id, "_NET_WM_STATE"]);
  const extents = x11("xprop", ["-id", id, "_NET_FRAME_EXTENTS"]);
  const frame = extents.match(/= (\d+), (\d+), (\d+), (\d+)/);
  return {
    fullscreen: state.includes("_NET_WM_STATE_FULLSCREEN"),
    above: state.includes("_NET_WM_STATE_ABOVE"),
    titleBar: frame !== null && Number(frame[3]) > 0,
  };
}

const sameState = (actual, expected) => JSON.stringify(actual) === JSON.stringify(expected);

describe("the application window", () => {
  let home;
  let driver;
  let session;
  let server;
  let serverUrl;
  const serverRequests = [];

  before(async () => {
    home = makeHome();
    server = createServer((request, response) => {
      serverRequests.push(request.url);
      if (request.url === "/pixel.png") {
        response.writeHead(200, { "content-type": "image/png" });
        response.end(PIXEL_PNG);
        return;
      }
      // An ERP-like answer: the page's origin must be allowed by CORS.
      response.writeHead(200, {
        "content-type": "application/json",
        "access-control-allow-origin": "kavri://localhost",
      });
      response.end(JSON.stringify({ pong: true }));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    serverUrl = `http://127.0.0.1:${server.address().port}`;
    driver = await Driver.start(home.env);
    session = await driver.newSession(app);
  });

  after(async () => {
    await session?.close().catch(() => {});
    await driver?.stop();
    server?.closeAllConnections();
    server?.close();
    rmSync(home.root, { recursive: true, force: true });
  });

  test("start-up creates the data directory and the store", () => {
    assert.ok(existsSync(join(home.dataDir, "kavri-select.sqlite3")));
  });

  test("the window has its title, its inner size and its minimum size", () => {
    const id = mainWindowId();
    assert.match(x11("xprop", ["-id", id, "WM_NAME"]), /= "KAVRI SELECT"/);
    assert.match(
      x11("xprop", ["-id", id, "WM_NORMAL_HINTS"]),
      /program specified minimum size: 1024 by 700/,
    );
    const geometry = x11("xwininfo", ["-id", id]);
    assert.match(geometry, /Width: 1440\b/);
    assert.match(geometry, /Height: 900\b/);
    assert.deepEqual(windowState(id), { fullscreen: false, above: false, titleBar: true });
  });

  test("invoke answers a result, an error envelope and plain rejections", async () => {
    const cases = [
      { command: "load_latest_resumable_session", args: {}, expected: { value: null } },
      {
        command: "load_session_snapshot",
        args: { sessionId: "no-such-session" },
        expected: { failure: { code: "SESSION_NOT_FOUND", message: "SESSION_NOT_FOUND" } },
      },
      {
        command: "no_such_command",
        args: {},
        expected: { failure: "command no_such_command not found" },
      },
    ];
    for (const { command, args, expected } of cases) {
      assert.deepEqual(await session.invoke(command, args), expected, command);
    }
    const undecodable = await session.invoke("load_session_snapshot", {});
    assert.equal(typeof undecodable.failure, "string");
    assert.match(undecodable.failure, /sessionId/);
  });

  test("invoke refuses arguments that JSON cannot carry", async () => {
    const answers = await session.executeAsync(`
      const attempt = (args) => kavriHost.invoke("load_latest_resumable_session", args)
        .then((value) => ({ value }), (failure) => ({ failure }));
      const cyclic = {}; cyclic.self = cyclic;
      return [await attempt(undefined), await attempt(() => 1), await attempt({ f() {} }),
              await attempt(cyclic), await attempt({ n: 1n })];`);
    for (const answer of answers.value) {
      assert.equal(typeof answer.failure, "string", JSON.stringify(answer));
      assert.match(answer.failure, /^invalid args/);
    }
  });

  test("a host message nested past the limit is refused and the window lives on", async () => {
    const answers = await session.executeAsync(`
      const post = (text) => window.webkit.messageHandlers.kavriHost.postMessage(text);
      const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
      const invoke = (args) =>
        '{"kind":"invoke","command":"load_latest_resumable_session","args":' + args + "}";
      return [await post(nested(100000)), await post(invoke(nested(512))),
              await post(invoke("{}"))];`);
    assert.deepEqual(
      answers.value.map((text) => JSON.parse(text)),
      [
        { rejected: "host message is not a JSON object" },
        { rejected: "host message is not a JSON object" },
        { ok: null },
      ],
    );
  });

  test("appCacheDir answers the cache directory and assetUrl encodes the whole path", async () => {
    const answer = await session.executeAsync(
      `return [await kavriHost.appCacheDir(), kavriHost.assetUrl("/a b/c#d.jpg")];`,
    );
    assert.deepEqual(answer.value, [home.cacheDir, "asset://localhost/%2Fa%20b%2Fc%23d.jpg"]);
  });

  test("compositing answers the policy the renderer probe chose for the view", async () => {
    // The probe remembers its finding, and then applies it to the running view.
    const memory = join(home.dataDir, "compositing");
    await poll(() => existsSync(memory), "the renderer probe to finish");
    const expected = readFileSync(memory, "utf8").trim() === "on";
    const answer = async () =>
      (await session.executeAsync("return await kavriHost.compositing();")).value;
    await poll(async () => (await answer()) === expected, "the view to draw with that policy");
  });

  test("the asset scheme serves the cache directory and nothing outside it", async () => {
    const cache = home.cacheDir;
    const outside = join(home.root, "cache", "outside");
    mkdirSync(join(cache, "session-1"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    mkdirSync(`${cache}-evil`, { recursive: true });
    writeFileSync(join(cache, "session-1", "thumbnail.png"), PIXEL_PNG);
    writeFileSync(join(outside, "secret.png"), PIXEL_PNG);
    writeFileSync(join(`${cache}-evil`, "secret.png"), PIXEL_PNG);
    symlinkSync(join(outside, "secret.png"), join(cache, "session-1", "link.png"));

    const encoded = (path) => "asset://localhost/" + encodeURIComponent(path);
    const cases = [
      ["a file below the cache directory", encoded(`${cache}/session-1/thumbnail.png`), 1],
      ["an unencoded path below it", `asset://localhost${cache}/session-1/thumbnail.png`, 1],
      ["encoded ..", encoded(`${cache}/session-1/../../outside/secret.png`), "error"],
      ["an absolute path outside", encoded(`${outside}/secret.png`), "error"],
      ["a sibling sharing the prefix", encoded(`${cache}-evil/secret.png`), "error"],
      ["a symlink pointing outside", encoded(`${cache}/session-1/link.png`), "error"],
      ["..%2f", `asset://localhost${cache}/..%2foutside%2fsecret.png`, "error"],
      ["%2e%2e", `asset://localhost${cache}/%2e%2e/outside/secret.png`, "error"],
      ["a missing file", encoded(`${cache}/session-1/missing.png`), "error"],
      // The page names a file's version in the query; the file is the path's.
      ["a query after the path", `${encoded(`${cache}/session-1/thumbnail.png`)}?v=0f1e`, 1],
      ["a query on a path outside", `${encoded(`${outside}/secret.png`)}?v=0f1e`, "error"],
    ];
    const answer = await session.executeAsync(
      `const load = (src) => new Promise((resolve) => {
         const image = new Image();
         image.onload = () => resolve(image.naturalWidth);
         image.onerror = () => resolve("error");
         image.src = src;
       });
       const results = [];
       for (const url of args[0]) results.push(await load(url));
       return results;`,
      [cases.map(([, url]) => url)],
    );
    cases.forEach(([name, , expected], index) => {
      assert.equal(answer.value[index], expected, name);
    });
  });

  test("the content security policy refuses a remote image and allows fetch", async () => {
    const answer = await session.executeAsync(
      `const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
       const image = await new Promise((resolve) => {
         const element = new Image();
         element.onload = () => resolve("load");
         element.onerror = () => resolve("error");
         element.src = args[0] + "/pixel.png";
       });
       const response = await fetch(args[0] + "/erp");
       return { image, violations, status: response.status, body: await response.json() };`,
      [serverUrl],
    );
    assert.deepEqual(answer.value, {
      image: "error",
      violations: ["img-src"],
      status: 200,
      body: { pong: true },
    });
    assert.deepEqual(serverRequests, ["/erp"], "the refused image was never requested");
  });

  test("the page has a secure random UUID source", async () => {
    const answer = await session.execute("return crypto.randomUUID()");
    assert.match(answer, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  test("listen delivers events until unlistened", async () => {
    const answer = await session.executeAsync(
      `const received = [];
       const deliver = kavriHost[Symbol.for("kavri.host.deliverEvent")];
       const unlisten = kavriHost.listen("cache://progress", (event) => received.push(event));
       deliver("cache://progress", { sessionId: "s", completed: 1, total: 2 });
       deliver("other", {});
       unlisten();
       deliver("cache://progress", { sessionId: "s", completed: 2, total: 2 });
       return received;`,
    );
    assert.deepEqual(answer.value, [{ sessionId: "s", completed: 1, total: 2 }]);
  });

  test("under automation the dialogs answer the configured paths", async () => {
    const answer = await session.executeAsync(
      `return [await kavriHost.openDialog({ directory: true, multiple: false, title: "t" }),
               await kavriHost.openDialog({ directory: true, multiple: true }),
               await kavriHost.saveDialog({ title: "t", defaultPath: "a.csv",
                                             filters: [{ name: "CSV", extensions: ["csv"] }] })];`,
    );
    assert.deepEqual(answer.value, [OPEN_DIALOG_ANSWER, [OPEN_DIALOG_ANSWER], SAVE_DIALOG_ANSWER]);
    const refused = await session.executeAsync(
      `return await kavriHost.openDialog({ directory: "yes" });`,
    );
    assert.match(refused.failure, /directory/);
  });

  test("navigation away from the application's own pages is refused", async () => {
    await session.execute(`location.href = arguments[0] + "/elsewhere";`, [serverUrl]);
    // The refused navigation never reaches the server; the page stays and still answers.
    const answer = await session.invoke("load_latest_resumable_session", {});
    assert.deepEqual(answer, { value: null });
    assert.equal(await session.execute("return location.href"), "kavri://localhost/index.html");
    assert.ok(!serverRequests.includes("/elsewhere"));
  });

  test("enter and leave the customer lock change the window and may be repeated", async () => {
    const id = mainWindowId();
    const locked = { fullscreen: true, above: true, titleBar: false };
    const unlocked = { fullscreen: false, above: false, titleBar: true };
    for (const [command, expected] of [
      ["enter_customer_lock", locked],
      ["enter_customer_lock", locked],
      ["leave_customer_lock", unlocked],
      ["leave_customer_lock", unlocked],
    ]) {
      assert.deepEqual(await session.invoke(command, {}), { value: null }, command);
      await poll(() => sameState(windowState(id), expected), `${command} to take effect`);
    }
  });

  test("under the lock the window refuses the close request and tells the page", async () => {
    const id = mainWindowId();
    const hints = () => x11("xprop", ["-id", id, "WM_NORMAL_HINTS"]);
    const minimum = /program specified minimum size: 1024 by 700/;
    await session.execute(`window.__refused = 0;
      window.kavriHost.listen("window://close-refused", () => { window.__refused += 1; });`);
    await session.invoke("enter_customer_lock", {});
    await poll(() => windowState(id).fullscreen, "the lock to take effect");
    // Full screen takes the monitor whatever its size: no minimum while locked. The hints
    // follow the state change in a separate request, so they are waited for too.
    await poll(() => !minimum.test(hints()), "the minimum size to be lifted");
    // Through XTest, as a keyboard would: the window manager's key binding sees it first.
    x11("xdotool", ["windowactivate", "--sync", id]);
    x11("xdotool", ["key", "alt+F4"]);
    await poll(
      async () => (await session.execute("return window.__refused;")) === 1,
      "the page to hear of the refused close",
    );
    assert.equal(mainWindowId(), id, "the window is still there");
    await session.invoke("leave_customer_lock", {});
    await poll(() => !windowState(id).fullscreen, "the lock to be left");
    await poll(() => minimum.test(hints()), "the minimum size to come back");
  });
});

describe("restarts", () => {
  test("local storage survives a restart", async () => {
    const home = makeHome();
    const driver = await Driver.start(home.env);
    try {
      const first = await driver.newSession(app);
      await first.execute(`localStorage.setItem("kavri-select.test", "kept")`);
      await first.close();
      const second = await driver.newSession(app);
      assert.equal(await second.execute(`return localStorage.getItem("kavri-select.test")`), "kept");
      await second.close();
    } finally {
      await driver.stop();
      rmSync(home.root, { recursive: true, force: true });
    }
  });

  test("start-up fails with the message when the data directory cannot be created", async () => {
    const home = makeHome();
    try {
      // A regular file where a parent directory should be: no directory can be made below it.
      mkdirSync(home.root, { recursive: true });
      writeFileSync(join(home.root, "not-a-directory"), "");
      const env = { ...home.env, XDG_DATA_HOME: join(home.root, "not-a-directory", "data") };
      const child = spawn(app, [], { env, stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      const code = await new Promise((resolve) => child.once("exit", resolve));
      assert.notEqual(code, 0);
      assert.match(stderr, /^failed to run KAVRI SELECT: /m);
    } finally {
      rmSync(home.root, { recursive: true, force: true });
    }
  });
});
