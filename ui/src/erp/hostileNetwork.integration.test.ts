// @vitest-environment node
// The real client and worker against the ERP test server on loopback when
// the network answers what no ERP would: nothing at all, a redirect, a body
// that never ends, a captive portal's page. Each must cost one retry, never a
// halt, a followed redirect or a half-made session, and once the network is
// healthy again every event arrives exactly once.

import { afterAll, beforeAll, beforeEach, expect, it } from "vitest";
import { isErpClientError } from "./ErpClient";
import { createSelection, DEVICE_TOKEN, runUntilIdle, type Selection } from "./testing/integration";
import { describeEachStore, installStoreAsHost } from "../test/eachStore";
import { type ErpServerProcess, startErpServer } from "../test/processes.mjs";

/** Short, so that a hung request costs the test little; the product's default is 30 s. */
const HANG_TIMEOUT_MS = 300;
const ORDER_NUMBER = "KV-2026/0418 A";

let server: ErpServerProcess;
let sessionCounter = 0;
const nextSessionId = () =>
  `00000000-0000-4000-9000-${String(++sessionCounter).padStart(12, "0")}-${Date.now()}`;

beforeAll(async () => {
  server = await startErpServer({ token: DEVICE_TOKEN });
});

afterAll(async () => {
  await server?.stop();
});

type Route = "order-context" | "create-session" | "post-events";

/** What the client was asked for when the fault met it; the worker's first run meets it too. */
const directCall: Record<Route, (selection: Selection) => Promise<unknown>> = {
  "order-context": (selection) => selection.client.orderContext(ORDER_NUMBER),
  "create-session": async (selection) => {
    // The context is answered normally; the fault meets the create call.
    await selection.client.ensureSession(selection.session);
  },
  "post-events": async (selection) => {
    const pending = await selection.repository.pendingEvents(selection.session.sessionId, 100);
    await selection.client.postEvents(selection.session.sessionId, pending);
  },
};

interface FaultCase {
  name: string;
  switch: "hangNext" | "redirectNext" | "endlessBodyNext" | "htmlNext";
  route: Route;
  code: string;
}

const cases: FaultCase[] = [
  {
    name: "an order context that never answers",
    switch: "hangNext",
    route: "order-context",
    code: "NETWORK_ERROR",
  },
  {
    name: "events that are never answered",
    switch: "hangNext",
    route: "post-events",
    code: "NETWORK_ERROR",
  },
  {
    name: "a redirect of the events",
    switch: "redirectNext",
    route: "post-events",
    code: "NETWORK_ERROR",
  },
  {
    name: "a redirect of the create call",
    switch: "redirectNext",
    route: "create-session",
    code: "NETWORK_ERROR",
  },
  {
    name: "an endless answer to the events",
    switch: "endlessBodyNext",
    route: "post-events",
    code: "ERP_ANSWER_TOO_LARGE",
  },
  {
    name: "a captive portal's page for the order context",
    switch: "htmlNext",
    route: "order-context",
    code: "ERP_ANSWER_INVALID",
  },
  {
    name: "a captive portal's page for the create call",
    switch: "htmlNext",
    route: "create-session",
    code: "ERP_ANSWER_INVALID",
  },
  {
    name: "a captive portal's page for the events",
    switch: "htmlNext",
    route: "post-events",
    code: "ERP_ANSWER_INVALID",
  },
];

describeEachStore("a hostile network", (store) => {
  beforeEach(async () => {
    installStoreAsHost(store());
    await server.reset();
  });

  it.each(cases)("$name costs a retry, and nothing is lost", async (fault) => {
    const sessionId = nextSessionId();
    const selection = await createSelection({
      baseUrl: server.baseUrl,
      sessionId,
      orderId: ORDER_NUMBER,
      // Only a hang needs the short time-out; every other answer must not depend on it.
      ...(fault.switch === "hangNext" && { timeoutMs: HANG_TIMEOUT_MS }),
    });
    await selection.append(3);
    if (fault.route === "post-events") await selection.client.ensureSession(selection.session);

    // Two faulted requests: one for the client alone, one for the worker's run.
    await server.setFaults({ [fault.switch]: { count: 2, route: fault.route } });
    const error = await directCall[fault.route](selection).then(
      () => undefined,
      (failure: unknown) => failure,
    );
    expect(isErpClientError(error)).toBe(true);
    expect(error).toMatchObject({ code: fault.code });

    const run = await selection.worker.runOnce({ manual: true });
    expect(run.code).toBe("RETRY_SCHEDULED");
    expect(selection.worker.haltedResult).toBeUndefined();

    // Nothing reached the ERP through the fault, and nothing was sent after it.
    const requests = await server.requests();
    const faulted = requests.filter((request) => request.fault !== null);
    expect(faulted.map((request) => request.route)).toEqual([fault.route, fault.route]);
    expect(requests.at(-1)).toMatchObject({ route: fault.route, fault: faulted[0]!.fault });
    const held = (await server.state()).sessions[sessionId];
    expect(held?.events ?? []).toEqual([]);
    if (fault.route !== "post-events") expect(held).toBeUndefined();
    expect((await selection.repository.loadSnapshot(sessionId)).pendingSyncCount).toBe(3);

    // The network is healthy again: the next runs create the session under the
    // ERP's order id and deliver every event once.
    await server.clearFaults();
    await runUntilIdle(selection.worker);
    const delivered = (await server.state()).sessions[sessionId]!;
    expect(delivered.session.orderId).toBe(`erp-${ORDER_NUMBER}`);
    expect(delivered.events.map((event) => event.sequence)).toEqual([1, 2, 3]);
    expect((await selection.repository.loadSnapshot(sessionId)).pendingSyncCount).toBe(0);
  });

  it.each<[string, (ids: string[]) => unknown]>([
    ["numbers", (ids) => ids.map((_, index) => index + 1)],
    ["one text", (ids) => ids.join(",")],
    ["objects", (ids) => ids.map((id) => ({ id }))],
  ])("accepted ids given as %s are no answer: a retry, nothing marked", async (_, retype) => {
    // The real ERP takes the events; a proxy on the way rewrites the list it answers with.
    let rewrite = true;
    const fetcher = async (url: string, init: RequestInit) => {
      const response = await fetch(url, init);
      if (!rewrite || !url.endsWith("/events") || !response.ok) return response;
      const answer = (await response.json()) as { acceptedEventIds: string[] };
      return Response.json({ ...answer, acceptedEventIds: retype(answer.acceptedEventIds) });
    };
    const sessionId = nextSessionId();
    const selection = await createSelection({ baseUrl: server.baseUrl, sessionId, fetcher });
    await selection.append(2);

    const run = await selection.worker.runOnce({ manual: true });
    expect(run.code).toBe("RETRY_SCHEDULED");
    expect((await selection.repository.loadSnapshot(sessionId)).pendingSyncCount).toBe(2);

    rewrite = false;
    await runUntilIdle(selection.worker);
    const held = (await server.state()).sessions[sessionId]!;
    expect(held.events.map((event) => [event.sequence, event.deliveries])).toEqual([
      [1, 2],
      [2, 2],
    ]);
    expect((await selection.repository.loadSnapshot(sessionId)).pendingSyncCount).toBe(0);
  });

  it("does not follow a redirect to another address with the token and the events", async () => {
    const sessionId = nextSessionId();
    const selection = await createSelection({ baseUrl: server.baseUrl, sessionId });
    await selection.client.ensureSession(selection.session);
    await selection.append(2);
    // The redirect points at this server's own events address: had the client
    // followed it, the events would be held now.
    const target = `${server.baseUrl}/api/photo-selection-sessions/${sessionId}/events`;
    await server.setFaults({
      redirectNext: { count: 1, route: "post-events", status: 308, location: target },
    });
    expect((await selection.worker.runOnce({ manual: true })).code).toBe("RETRY_SCHEDULED");
    const routes = (await server.requests()).map((request) => request.route);
    expect(routes.filter((route) => route === "post-events")).toHaveLength(1);
    expect((await server.state()).sessions[sessionId]!.events).toEqual([]);
  });
});
