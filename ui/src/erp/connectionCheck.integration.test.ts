// @vitest-environment node
// The setup screen's connection test against the ERP test server on loopback.

import { afterAll, beforeAll, beforeEach, expect, it } from "vitest";
import { checkErpConnection } from "./connectionCheck";
import { DEVICE_TOKEN } from "./testing/integration";
import { installStoreAsHost, memoryStoreKind } from "../test/eachStore";
import { type ErpServerProcess, startErpServer } from "../test/processes.mjs";

let server: ErpServerProcess;

beforeAll(async () => {
  server = await startErpServer({ token: DEVICE_TOKEN });
});

afterAll(async () => {
  await server?.stop();
});

beforeEach(async () => {
  // The page's test set-up expects a window and local storage after each test.
  installStoreAsHost(await memoryStoreKind.start());
  await server.reset();
  await server.control("POST", "packages", { photoCounts: { "KV-2026/0418": 36 } });
  await server.control("POST", "unknown-orders", { orderNumbers: ["KV-GONE"] });
});

const check = (orderNumber: string, deviceToken = DEVICE_TOKEN) =>
  checkErpConnection({ baseUrl: server.baseUrl, deviceToken, orderNumber });

it("finds the order and its package", async () => {
  expect(await check("KV-2026/0418")).toEqual({
    orderNumber: "KV-2026/0418",
    packagePhotoCount: 36,
  });
  const routes = (await server.requests()).map((request) => request.route);
  expect(routes).toEqual(["order-context"]);
});

it.each([
  ["an unknown order", () => check("KV-GONE"), { code: "ORDER_NOT_FOUND", status: 404 }],
  [
    "a wrong token",
    () => check("KV-2026/0418", "not-the-device-token-000000"),
    { code: "DEVICE_AUTH_REQUIRED", status: 401 },
  ],
  [
    "a captive portal",
    async () => {
      await server.setFaults({ htmlNext: { count: 1 } });
      return check("KV-2026/0418");
    },
    { code: "ERP_ANSWER_INVALID", status: 200 },
  ],
])("fails with %s", async (_, run, failure) => {
  await expect(run()).rejects.toMatchObject(failure);
});
