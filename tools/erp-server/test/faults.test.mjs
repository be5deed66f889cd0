import assert from "node:assert/strict";
import http from "node:http";
import { describe, test } from "node:test";
import {
  TOKEN,
  control,
  createSession,
  hide,
  keyOf,
  photos,
  postEvents,
  send,
  serverForEachFile,
  startServer,
} from "../testing/harness.mjs";

const server = serverForEachFile();

const setFaults = async (faults) => {
  const answer = await control(server.baseUrl, "POST", "faults", faults);
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body.faults;
};
const context = () => send(server.baseUrl, "GET", "/api/orders/A1/selection-context");
const state = async () => (await control(server.baseUrl, "GET", "state")).body;

describe("fail next N requests", () => {
  const cases = [
    { status: 500, code: "INTERNAL_ERROR" },
    { status: 429, code: "RATE_LIMITED" },
    { status: 401, code: "DEVICE_AUTH_REQUIRED" },
    { status: 422, code: "VALIDATION_FAILED" },
    { status: 503, code: "INJECTED_503" },
  ];
  for (const { status, code } of cases) {
    test(`${status}: exactly the next two requests fail with ${code}, nothing is applied`, async () => {
      await setFaults({ failNext: { count: 2, status } });
      const create = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
        body: { sessionId: "s", orderId: "erp-A1", photos: photos(1) },
      });
      assert.equal(create.status, status);
      assert.equal(create.body.code, code);
      assert.equal((await context()).status, status);
      assert.equal((await context()).status, 200);
      assert.deepEqual((await state()).sessions, {});
    });
  }

  test("a route filter fails only that route", async () => {
    await createSession(server.baseUrl, "s");
    await setFaults({ failNext: { count: 1, status: 500, route: "post-events" } });
    assert.equal((await context()).status, 200);
    assert.equal((await postEvents(server.baseUrl, "s", [hide("e1", 1)])).status, 500);
    assert.equal((await postEvents(server.baseUrl, "s", [hide("e1", 1)])).status, 200);
  });

  test("a 429 answer names a retry time", async () => {
    await setFaults({ failNext: { count: 1, status: 429 } });
    assert.equal((await context()).headers["retry-after"], "1");
  });
});

describe("dropped connections", () => {
  test("a drop before handling loses the request and applies nothing", async () => {
    await createSession(server.baseUrl, "s");
    await setFaults({ dropNext: { count: 1 } });
    assert.deepEqual(await postEvents(server.baseUrl, "s", [hide("e1", 1)]), { dropped: true });
    const now = await state();
    assert.equal(now.sessions.s.session.lastEventSequence, 0);
    assert.equal(now.counters.dropped, 1);
    assert.equal((await postEvents(server.baseUrl, "s", [hide("e1", 1)])).status, 200);
  });

  test("a drop after handling applies the events once; the re-post is a duplicate", async () => {
    await createSession(server.baseUrl, "s");
    await setFaults({ dropNext: { count: 1, route: "post-events", afterHandling: true } });
    assert.deepEqual(await postEvents(server.baseUrl, "s", [hide("e1", 1), hide("e2", 2, 2)]), {
      dropped: true,
    });
    const retry = await postEvents(server.baseUrl, "s", [hide("e1", 1), hide("e2", 2, 2)]);
    assert.deepEqual(retry.body.acceptedEventIds, ["e1", "e2"]);
    const now = await state();
    assert.equal(now.counters.eventsApplied, 2);
    assert.equal(now.counters.duplicateEvents, 2);
    assert.deepEqual(
      now.sessions.s.events.map((e) => e.deliveries),
      [2, 2],
    );
    assert.equal(now.sessions.s.session.hiddenCount, 2);
  });
});

describe("random failures", () => {
  const outcomes = async (count) => {
    const seen = [];
    for (let i = 0; i < count; i += 1) {
      const answer = await context();
      seen.push(answer.dropped ? "drop" : String(answer.status));
    }
    return seen;
  };

  test("the same seed gives the same mix of 500, 429, drops and successes", async () => {
    await setFaults({ random: { rate: 0.5, seed: 7 } });
    const first = await outcomes(60);
    await control(server.baseUrl, "POST", "reset");
    await setFaults({ random: { rate: 0.5, seed: 7 } });
    const second = await outcomes(60);
    assert.deepEqual(second, first);
    assert.deepEqual(new Set(first), new Set(["200", "500", "429", "drop"]));
  });

  test("rate 1 with only drops drops every request; rate 0 none", async () => {
    await setFaults({ random: { rate: 1, seed: 3, mix: ["drop"] } });
    assert.deepEqual(await outcomes(5), Array(5).fill("drop"));
    await setFaults({ random: { rate: 0, seed: 3 } });
    assert.deepEqual(await outcomes(5), Array(5).fill("200"));
  });
});

describe("answers that are not the ERP's", () => {
  // Sends one request and reads at most `limit` bytes of the answer, giving up after `waitMs`.
  function peek(path, { method = "GET", body, limit = 1024 * 1024, waitMs = 5000 } = {}) {
    const text = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const headers = { Authorization: `Bearer ${TOKEN}` };
      if (text !== undefined) headers["Content-Type"] = "application/json";
      const req = http.request(`${server.baseUrl}${path}`, {
        method,
        headers,
        agent: false,
      });
      const timer = setTimeout(() => {
        req.destroy();
        resolve({ answered: false });
      }, waitMs);
      req.on("response", (res) => {
        const chunks = [];
        let size = 0;
        const finish = (complete) => {
          clearTimeout(timer);
          resolve({
            answered: true,
            status: res.statusCode,
            headers: res.headers,
            text: Buffer.concat(chunks).toString("utf8"),
            size,
            complete,
          });
        };
        res.on("data", (chunk) => {
          chunks.push(chunk);
          size += chunk.length;
          if (size >= limit) {
            res.destroy();
            finish(false);
          }
        });
        res.on("end", () => finish(true));
      });
      req.on("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
      req.end(text);
    });
  }

  test("a hang answers nothing until the client gives up; the next request is answered", async () => {
    await setFaults({ hangNext: { count: 1, route: "order-context" } });
    assert.deepEqual(await peek("/api/orders/A1/selection-context", { waitMs: 300 }), {
      answered: false,
    });
    assert.equal((await context()).status, 200);
    const { requests } = (await control(server.baseUrl, "GET", "requests")).body;
    assert.deepEqual(
      requests.map(({ route, status, fault }) => ({ route, status, fault })),
      [
        { route: "order-context", status: null, fault: "hang" },
        { route: "order-context", status: 200, fault: null },
      ],
    );
  });

  test("a redirect points back to the same address by default; following it applies the events", async () => {
    await createSession(server.baseUrl, "s");
    await setFaults({ redirectNext: { count: 1, route: "post-events" } });
    const path = "/api/photo-selection-sessions/s/events";
    const redirected = await peek(path, {
      method: "POST",
      body: { events: [hide("e1", 1)] },
    });
    assert.equal(redirected.status, 307);
    assert.equal(redirected.headers.location, path);
    assert.equal((await state()).sessions.s.session.lastEventSequence, 0, "nothing applied");
    const followed = await postEvents(server.baseUrl, "s", [hide("e1", 1)]);
    assert.deepEqual(followed.body.acceptedEventIds, ["e1"]);
  });

  test("a redirect can name its status and its target", async () => {
    await setFaults({
      redirectNext: { status: 302, location: "http://127.0.0.1:9/elsewhere" },
    });
    const answer = await peek("/api/orders/A1/selection-context");
    assert.equal(answer.status, 302);
    assert.equal(answer.headers.location, "http://127.0.0.1:9/elsewhere");
  });

  test("an endless body keeps coming past any limit; the server goes on answering", async () => {
    await setFaults({ endlessBodyNext: { count: 1, route: "get-session" } });
    const limit = 20 * 1024 * 1024;
    const answer = await peek("/api/photo-selection-sessions/s", { limit });
    assert.equal(answer.status, 200);
    assert.match(answer.headers["content-type"], /^application\/json/);
    assert.equal(answer.complete, false);
    assert.ok(answer.size >= limit);
    assert.equal((await context()).status, 200);
  });

  test("an HTML page with 200 answers before the token check and applies nothing", async () => {
    await setFaults({ htmlNext: { count: 2 } });
    const page = await send(server.baseUrl, "GET", "/api/orders/A1/selection-context", {
      token: "not-a-device-token",
    });
    assert.equal(page.status, 200);
    assert.match(page.headers["content-type"], /^text\/html/);
    assert.match(page.body, /^<!doctype html>/);
    const create = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
      body: { sessionId: "s", orderId: "erp-A1", photos: photos(1) },
    });
    assert.equal(create.status, 200);
    assert.deepEqual((await state()).sessions, {});
    assert.equal((await context()).status, 200);
    assert.equal((await state()).counters.faultsInjected, 2);
  });
});

describe("the order context", () => {
  test("names the package's photo count, set per order through the control endpoint", async () => {
    assert.deepEqual((await context()).body, {
      order: { id: "erp-A1", orderNumber: "A1" },
      package: { photoCount: 20 },
    });
    const set = await control(server.baseUrl, "POST", "packages", {
      photoCounts: { A1: 36 },
    });
    assert.equal(set.status, 200);
    assert.equal((await context()).body.package.photoCount, 36);
    const refused = await control(server.baseUrl, "POST", "packages", {
      photoCounts: { A1: 0 },
    });
    assert.equal(refused.status, 400);
    assert.equal((await context()).body.package.photoCount, 36);
  });
});

describe("other switches", () => {
  test("a delay holds API answers but not the control endpoint", async () => {
    await setFaults({ delayMs: 1000 });
    const order = [];
    const slow = context().then((answer) => order.push(["api", answer.status]));
    await control(server.baseUrl, "GET", "state").then((answer) =>
      order.push(["control", answer.status]),
    );
    await slow;
    assert.deepEqual(order, [
      ["control", 200],
      ["api", 200],
    ]);
  });

  test("an accept limit takes only the first K events of each batch", async () => {
    await createSession(server.baseUrl, "s", 5);
    await setFaults({ acceptLimit: 2 });
    const batch = [1, 2, 3, 4, 5].map((n) => hide(`e${n}`, n, n));
    const first = await postEvents(server.baseUrl, "s", batch);
    assert.deepEqual(first.body.acceptedEventIds, ["e1", "e2"]);
    assert.equal(first.body.snapshot.lastEventSequence, 2);
    const second = await postEvents(server.baseUrl, "s", batch.slice(2));
    assert.deepEqual(second.body.acceptedEventIds, ["e3", "e4"]);
    await setFaults({ acceptLimit: null });
    const third = await postEvents(server.baseUrl, "s", batch.slice(4));
    assert.deepEqual(third.body.acceptedEventIds, ["e5"]);
  });

  test("a forced conflict refuses the next well-formed events call of a known session only", async () => {
    await createSession(server.baseUrl, "s");
    await setFaults({ conflictNext: 1 });
    assert.equal((await postEvents(server.baseUrl, "unknown", [hide("e1", 1)])).status, 404);
    assert.equal((await postEvents(server.baseUrl, "s", [{ clientEventId: "bad" }])).status, 422);
    const refused = await postEvents(server.baseUrl, "s", [hide("e1", 1)]);
    assert.equal(refused.status, 409);
    assert.equal(refused.body.code, "VERSION_CONFLICT");
    assert.equal(refused.body.reason, "FORCED");
    assert.equal((await state()).sessions.s.session.lastEventSequence, 0);
    assert.equal((await postEvents(server.baseUrl, "s", [hide("e1", 1)])).status, 200);
  });

  test("a note override changes the reported note of one photo only", async () => {
    await createSession(server.baseUrl, "s", 2);
    await postEvents(server.baseUrl, "s", [
      {
        clientEventId: "n1",
        sequence: 1,
        type: "note_changed",
        photoKey: keyOf(1),
        note: "crop",
        at: "t",
      },
    ]);
    await setFaults({ noteOverride: { photoKey: keyOf(1), note: "Crop " } });
    const read = await send(server.baseUrl, "GET", "/api/photo-selection-sessions/s");
    assert.deepEqual(
      read.body.items.map((item) => item.note),
      ["Crop ", ""],
    );
    assert.equal((await state()).sessions.s.items[0].note, "crop", "the held note is unchanged");
    await setFaults({ noteOverride: null });
    assert.equal(
      (await send(server.baseUrl, "GET", "/api/photo-selection-sessions/s")).body.items[0].note,
      "crop",
    );
  });

  const invalidSettings = [
    { name: "an unknown switch", body: { explode: true } },
    { name: "a success status to fail with", body: { failNext: { count: 1, status: 200 } } },
    { name: "a negative count", body: { dropNext: { count: -1 } } },
    {
      name: "an unknown route",
      body: { failNext: { count: 1, status: 500, route: "everything" } },
    },
    { name: "a rate above 1", body: { random: { rate: 2, seed: 1 } } },
    { name: "an unknown random outcome", body: { random: { rate: 0.5, seed: 1, mix: ["404"] } } },
    { name: "a fractional delay", body: { delayMs: 1.5 } },
    { name: "a valid delay beside a bad limit", body: { delayMs: 10, acceptLimit: "2" } },
    { name: "a hang with a negative count", body: { hangNext: { count: -1 } } },
    { name: "an HTML page for an unknown route", body: { htmlNext: { route: "everything" } } },
    { name: "a redirect with a success status", body: { redirectNext: { status: 200 } } },
    { name: "a redirect to an empty location", body: { redirectNext: { location: "" } } },
    { name: "an endless body with a status", body: { endlessBodyNext: { status: 500 } } },
  ];
  for (const { name, body } of invalidSettings) {
    test(`${name} is refused with 400 and changes no switch`, async () => {
      const before = (await state()).faults;
      const answer = await control(server.baseUrl, "POST", "faults", body);
      assert.equal(answer.status, 400);
      assert.equal(answer.body.code, "INVALID_FAULT");
      assert.deepEqual((await state()).faults, before);
    });
  }

  test("the request log records routes, statuses and faults", async () => {
    await setFaults({ failNext: { count: 1, status: 500 } });
    await context();
    await context();
    const { requests } = (await control(server.baseUrl, "GET", "requests")).body;
    assert.deepEqual(
      requests.map(({ route, status, fault }) => ({ route, status, fault })),
      [
        { route: "order-context", status: 500, fault: "fail" },
        { route: "order-context", status: 200, fault: null },
      ],
    );
  });
});

describe("reset", () => {
  test("returns to the start-up settings: sessions, counters, faults and tokens", async () => {
    const own = await startServer({
      tokens: ["first"],
      faults: { conflictNext: 1, acceptLimit: 3 },
    });
    try {
      const url = own.baseUrl;
      await send(url, "POST", "/api/photo-selection-sessions", {
        token: "first",
        body: { sessionId: "s", orderId: "erp-A", photos: photos(1) },
      });
      await control(url, "POST", "tokens", { tokens: [TOKEN] });
      await control(url, "POST", "faults", { conflictNext: 0, delayMs: 5 });
      const afterReset = (await control(url, "POST", "reset")).body;
      assert.deepEqual(afterReset.sessions, {});
      assert.equal(afterReset.counters.requests, 0);
      assert.equal(afterReset.faults.conflictNext, 1);
      assert.equal(afterReset.faults.acceptLimit, 3);
      assert.equal(afterReset.faults.delayMs, 0);
      assert.equal(
        (await send(url, "GET", "/api/orders/A/selection-context", { token: "first" })).status,
        200,
      );
      assert.equal((await send(url, "GET", "/api/orders/A/selection-context")).status, 401);
    } finally {
      await own.close();
    }
  });

  test("unknown control actions answer 404", async () => {
    const answer = await control(server.baseUrl, "POST", "explode", {});
    assert.equal(answer.status, 404);
  });
});
