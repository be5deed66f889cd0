import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  PAGE_ORIGIN,
  control,
  createSession,
  hide,
  postEvents,
  send,
  serverForEachFile,
} from "../testing/harness.mjs";

const server = serverForEachFile();

const preflight = (origin, path = "/api/photo-selection-sessions") =>
  send(server.baseUrl, "OPTIONS", path, {
    token: null,
    headers: {
      Origin: origin,
      "Access-Control-Request-Method": "POST",
      "Access-Control-Request-Headers": "authorization,content-type",
    },
  });

describe("CORS for the kiosk page", () => {
  test("a preflight from the page's origin is allowed without a token", async () => {
    const answer = await preflight(PAGE_ORIGIN, "/api/photo-selection-sessions/s/events");
    assert.equal(answer.status, 204);
    assert.equal(answer.headers["access-control-allow-origin"], PAGE_ORIGIN);
    assert.match(answer.headers["access-control-allow-methods"], /\bPOST\b/);
    assert.match(answer.headers["access-control-allow-methods"], /\bGET\b/);
    assert.match(answer.headers["access-control-allow-headers"], /\bAuthorization\b/);
    assert.match(answer.headers["access-control-allow-headers"], /\bContent-Type\b/);
  });

  test("a preflight from another origin gets no CORS grant", async () => {
    const answer = await preflight("https://evil.example");
    assert.equal(answer.status, 403);
    assert.equal(answer.headers["access-control-allow-origin"], undefined);
  });

  test("allowed origins can be changed at run time", async () => {
    await control(server.baseUrl, "POST", "origins", { origins: ["http://127.0.0.1:5173"] });
    assert.equal((await preflight("http://127.0.0.1:5173")).status, 204);
    assert.equal((await preflight(PAGE_ORIGIN)).status, 403);
  });

  // The page must be able to read every failure, so error answers carry the grant too.
  const errorAnswers = [
    {
      name: "401",
      status: 401,
      run: () =>
        send(server.baseUrl, "GET", "/api/orders/A/selection-context", {
          token: "x",
          headers: { Origin: PAGE_ORIGIN },
        }),
    },
    {
      name: "404",
      status: 404,
      run: () =>
        send(server.baseUrl, "GET", "/api/photo-selection-sessions/none", {
          headers: { Origin: PAGE_ORIGIN },
        }),
    },
    {
      name: "409",
      status: 409,
      run: async () => {
        await createSession(server.baseUrl, "s");
        return send(server.baseUrl, "POST", "/api/photo-selection-sessions/s/events", {
          body: { events: [hide("e", 5)] },
          headers: { Origin: PAGE_ORIGIN },
        });
      },
    },
    {
      name: "injected 500",
      status: 500,
      run: async () => {
        await control(server.baseUrl, "POST", "faults", { failNext: { count: 1, status: 500 } });
        return send(server.baseUrl, "GET", "/api/orders/A/selection-context", {
          headers: { Origin: PAGE_ORIGIN },
        });
      },
    },
    {
      name: "injected 429",
      status: 429,
      run: async () => {
        await control(server.baseUrl, "POST", "faults", { failNext: { count: 1, status: 429 } });
        return send(server.baseUrl, "GET", "/api/orders/A/selection-context", {
          headers: { Origin: PAGE_ORIGIN },
        });
      },
    },
  ];
  for (const { name, status, run } of errorAnswers) {
    test(`a ${name} answer carries the CORS grant and a JSON code`, async () => {
      const answer = await run();
      assert.equal(answer.status, status);
      assert.equal(answer.headers["access-control-allow-origin"], PAGE_ORIGIN);
      assert.equal(typeof answer.body.code, "string");
    });
  }

  test("a success answer carries the grant for the page and none for others", async () => {
    const page = await send(server.baseUrl, "GET", "/api/orders/A/selection-context", {
      headers: { Origin: PAGE_ORIGIN },
    });
    assert.equal(page.headers["access-control-allow-origin"], PAGE_ORIGIN);
    const other = await send(server.baseUrl, "GET", "/api/orders/A/selection-context", {
      headers: { Origin: "http://x.test" },
    });
    assert.equal(other.headers["access-control-allow-origin"], undefined);
  });

  test("the test-only control endpoint grants no CORS, even to the page", async () => {
    const answer = await send(server.baseUrl, "GET", "/__control/state", {
      token: null,
      headers: { Origin: PAGE_ORIGIN },
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers["access-control-allow-origin"], undefined);
  });

  test("preflights are not counted as API requests", async () => {
    await preflight(PAGE_ORIGIN);
    await postEvents(server.baseUrl, "none", []);
    const counters = (await control(server.baseUrl, "GET", "counters")).body;
    assert.equal(counters.requests, 1);
  });
});
