import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import { control, send } from "../testing/harness.mjs";

const SERVER = fileURLToPath(new URL("../server.mjs", import.meta.url));

// Starts the server as its own process and reads the port from its first line.
async function launch(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const lines = createInterface({ input: child.stdout });
  const [first] = await once(lines, "line");
  const { listening } = JSON.parse(first);
  return {
    baseUrl: listening,
    stop: async () => {
      child.kill("SIGTERM");
      const [code] = await once(child, "exit");
      return code;
    },
  };
}

async function runToExit(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const [code] = await once(child, "exit");
  return { code, stderr };
}

describe("command line", () => {
  test("prints the listening URL, applies flags, and stops cleanly on SIGTERM", async () => {
    const server = await launch([
      "--port",
      "0",
      "--base-path",
      "/erp",
      "--token",
      "t1",
      "--token",
      "t2",
      "--allow-origin",
      "http://localhost:5173",
      "--fail-next",
      "1:429:order-context",
      "--accept-limit",
      "2",
      "--unknown-order",
      "X9",
      "--note-override",
      "k=a=b",
      "--hang-next",
      "1:complete-session",
      "--redirect-next",
      "2:create-session",
      "--endless-body-next",
      "3:get-session",
      "--html-next",
      "4:post-events",
    ]);
    try {
      assert.match(server.baseUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
      const { faults, tokenCount, allowedOrigins, unknownOrders } = (
        await control(server.baseUrl, "GET", "state")
      ).body;
      assert.equal(tokenCount, 2);
      assert.deepEqual(allowedOrigins, ["http://localhost:5173"]);
      assert.deepEqual(unknownOrders, ["X9"]);
      assert.deepEqual(faults.failNext, { count: 1, status: 429, route: "order-context" });
      assert.equal(faults.acceptLimit, 2);
      assert.deepEqual(faults.noteOverrides, { k: "a=b" });
      assert.deepEqual(faults.hangNext, { count: 1, route: "complete-session" });
      assert.deepEqual(faults.redirectNext, {
        count: 2,
        route: "create-session",
        status: 307,
        location: null,
      });
      assert.deepEqual(faults.endlessBodyNext, { count: 3, route: "get-session" });
      assert.deepEqual(faults.htmlNext, { count: 4, route: "post-events" });

      const ctx = (token) =>
        send(server.baseUrl, "GET", "/erp/api/orders/A/selection-context", { token });
      assert.equal((await ctx("t2")).status, 429);
      assert.equal((await ctx("t1")).status, 200);
      assert.equal((await ctx("t3")).status, 401);
    } finally {
      assert.equal(await server.stop(), 0);
    }
  });

  const badLines = [
    ["--port", "abc"],
    ["--fail-next", "2"],
    ["--fail-next", "1:200"],
    ["--random-failures", "5"],
    ["--note-override", "no-equals-sign"],
    ["--hang-next", "forever"],
    ["--html-next", "1:everywhere"],
    ["--no-such-flag"],
    ["--base-path", "no-leading-slash"],
  ];
  for (const args of badLines) {
    test(`${args.join(" ")} exits with status 2 and a message`, async () => {
      const { code, stderr } = await runToExit(args);
      assert.equal(code, 2);
      assert.match(stderr, /^erp-server: /);
    });
  }
});
