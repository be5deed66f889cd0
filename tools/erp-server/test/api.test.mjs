import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import {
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

const sessionPath = (id) => `/api/photo-selection-sessions/${encodeURIComponent(id)}`;

describe("the five requests", () => {
  test("a whole selection: context, create, events, read, complete", async () => {
    const context = await send(server.baseUrl, "GET", "/api/orders/A%2F100%20x/selection-context");
    assert.equal(context.status, 200);
    assert.equal(context.body.order.id, "erp-A/100 x");

    const sessionId = "7f0c2f8e-1111-4222-8333-444455556666";
    const created = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
      body: { sessionId, orderId: context.body.order.id, photos: photos(3) },
    });
    assert.equal(created.status, 201);

    const events = [
      hide("e1", 1, 1),
      {
        clientEventId: "e2",
        sequence: 2,
        type: "note_changed",
        photoKey: keyOf(2),
        note: "加大",
        at: "t",
      },
      hide("e3", 3, 3),
      { clientEventId: "e4", sequence: 4, type: "photo_restored", photoKey: keyOf(3), at: "t" },
    ];
    const posted = await postEvents(server.baseUrl, sessionId, events);
    assert.equal(posted.status, 200);
    assert.deepEqual(posted.body.acceptedEventIds, ["e1", "e2", "e3", "e4"]);
    assert.equal(posted.body.snapshot.version, 5);

    const read = await send(server.baseUrl, "GET", sessionPath(sessionId));
    assert.equal(read.status, 200);
    assert.deepEqual(
      {
        sessionId: read.body.session.sessionId,
        orderId: read.body.session.orderId,
        status: read.body.session.status,
        totalCount: read.body.session.totalCount,
        keptCount: read.body.session.keptCount,
        hiddenCount: read.body.session.hiddenCount,
        lastEventSequence: read.body.session.lastEventSequence,
        version: read.body.session.version,
      },
      {
        sessionId,
        orderId: "erp-A/100 x",
        status: "in_progress",
        totalCount: 3,
        keptCount: 2,
        hiddenCount: 1,
        lastEventSequence: 4,
        version: 5,
      },
    );
    assert.deepEqual(
      read.body.items.map(({ photoKey, state, note }) => ({ photoKey, state, note })),
      [
        { photoKey: keyOf(1), state: "hidden", note: "" },
        { photoKey: keyOf(2), state: "kept", note: "加大" },
        { photoKey: keyOf(3), state: "kept", note: "" },
      ],
    );

    const completed = await send(server.baseUrl, "POST", `${sessionPath(sessionId)}/complete`, {
      body: { expectedVersion: read.body.session.version },
    });
    assert.equal(completed.status, 200);
    const after = await send(server.baseUrl, "GET", sessionPath(sessionId));
    assert.equal(after.body.session.status, "completed");
    // The completion holds the next sequence, as the kiosk's own completion event does.
    assert.equal(after.body.session.lastEventSequence, 5);

    // Staff reopen the order: the kiosk's reopening continues after its completion event.
    const reopen = { clientEventId: "e6", sequence: 6, type: "session_reopened", at: "t" };
    const reopened = await postEvents(server.baseUrl, sessionId, [reopen]);
    assert.equal(reopened.status, 200);
    assert.deepEqual(reopened.body.acceptedEventIds, ["e6"]);
    const open = await send(server.baseUrl, "GET", sessionPath(sessionId));
    assert.equal(open.body.session.status, "reopened");
  });

  test("an order number that is listed as unknown answers 404", async () => {
    await control(server.baseUrl, "POST", "unknown-orders", { orderNumbers: ["GONE 1"] });
    const answer = await send(server.baseUrl, "GET", "/api/orders/GONE%201/selection-context");
    assert.equal(answer.status, 404);
    assert.equal(answer.body.code, "ORDER_NOT_FOUND");
  });

  test("a session id with reserved characters is percent-decoded", async () => {
    await createSession(server.baseUrl, "a/b c?d");
    const read = await send(server.baseUrl, "GET", sessionPath("a/b c?d"));
    assert.equal(read.status, 200);
    assert.equal(read.body.session.sessionId, "a/b c?d");
  });
});

describe("device token", () => {
  const cases = [
    { name: "no Authorization header", token: null },
    { name: "wrong token", token: "not-the-token" },
    { name: "empty token", token: "" },
  ];
  for (const { name, token } of cases) {
    test(`${name} answers 401 on every route and changes nothing`, async () => {
      const answers = await Promise.all([
        send(server.baseUrl, "GET", "/api/orders/A1/selection-context", { token }),
        send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
          token,
          body: { sessionId: "s", orderId: "erp-A1", photos: photos(1) },
        }),
        send(server.baseUrl, "GET", sessionPath("s"), { token }),
      ]);
      for (const answer of answers) {
        assert.equal(answer.status, 401);
        assert.equal(answer.body.code, "DEVICE_AUTH_REQUIRED");
      }
      const state = await control(server.baseUrl, "GET", "state");
      assert.deepEqual(state.body.sessions, {});
    });
  }

  test("tokens set through the control endpoint replace the accepted ones", async () => {
    await control(server.baseUrl, "POST", "tokens", { tokens: ["new-token"] });
    assert.equal(
      (await send(server.baseUrl, "GET", "/api/orders/A1/selection-context")).status,
      401,
    );
    const answer = await send(server.baseUrl, "GET", "/api/orders/A1/selection-context", {
      token: "new-token",
    });
    assert.equal(answer.status, 200);
  });
});

describe("create session", () => {
  test("creating an existing session answers 409 and keeps the first one", async () => {
    await createSession(server.baseUrl, "dup", 2);
    const again = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
      body: { sessionId: "dup", orderId: "erp-other", photos: photos(5) },
    });
    assert.equal(again.status, 409);
    assert.equal(again.body.code, "SESSION_EXISTS");
    const read = await send(server.baseUrl, "GET", sessionPath("dup"));
    assert.equal(read.body.session.totalCount, 2);
    assert.equal(read.body.session.orderId, "erp-A100");
  });

  const valid = { sessionId: "s", orderId: "erp-A100", photos: photos(2) };
  const invalid = [
    { name: "no body", body: undefined, code: "VALIDATION_FAILED" },
    { name: "not JSON", body: "{not json", status: 400, code: "INVALID_JSON" },
    { name: "array body", body: [], code: "VALIDATION_FAILED" },
    { name: "missing sessionId", body: { ...valid, sessionId: undefined }, field: "sessionId" },
    { name: "missing orderId", body: { ...valid, orderId: undefined }, field: "orderId" },
    {
      name: "the kiosk's order number instead of the ERP order id",
      body: { ...valid, orderId: "A100" },
      code: "ORDER_NOT_FOUND",
    },
    {
      name: "an order listed as unknown",
      body: { ...valid, orderId: "erp-GONE" },
      code: "ORDER_NOT_FOUND",
    },
    { name: "photos not an array", body: { ...valid, photos: {} }, field: "photos" },
    {
      name: "duplicate photo key",
      body: { ...valid, photos: [photos(1)[0], { ...photos(2)[1], photoKey: keyOf(1) }] },
      field: "photos[1].photoKey",
    },
    {
      name: "sequence number zero",
      body: { ...valid, photos: [{ ...photos(1)[0], sequenceNumber: 0 }] },
      field: "photos[0].sequenceNumber",
    },
    {
      name: "display name missing",
      body: { ...valid, photos: [{ photoKey: "k", sequenceNumber: 1 }] },
      field: "photos[0].displayName",
    },
  ];
  for (const { name, body, status = 422, code = "VALIDATION_FAILED", field } of invalid) {
    test(`${name} is refused with ${status} ${code} and creates nothing`, async () => {
      await control(server.baseUrl, "POST", "unknown-orders", { orderNumbers: ["GONE"] });
      const answer = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", { body });
      assert.equal(answer.status, status);
      assert.equal(answer.body.code, code);
      if (field) assert.equal(answer.body.field, field);
      assert.deepEqual((await control(server.baseUrl, "GET", "state")).body.sessions, {});
    });
  }

  test("the valid body of the table above is accepted", async () => {
    const answer = await send(server.baseUrl, "POST", "/api/photo-selection-sessions", {
      body: valid,
    });
    assert.equal(answer.status, 201);
  });
});

describe("events", () => {
  beforeEach(() => createSession(server.baseUrl, "s", 3));

  test("batches continue the sequence across calls", async () => {
    const first = await postEvents(server.baseUrl, "s", [hide("e1", 1), hide("e2", 2, 2)]);
    assert.deepEqual(first.body.acceptedEventIds, ["e1", "e2"]);
    const second = await postEvents(server.baseUrl, "s", [hide("e3", 3, 3)]);
    assert.deepEqual(second.body.acceptedEventIds, ["e3"]);
    assert.equal(second.body.snapshot.lastEventSequence, 3);
    assert.equal(second.body.snapshot.hiddenCount, 3);
  });

  test("an empty batch is accepted and changes nothing", async () => {
    const answer = await postEvents(server.baseUrl, "s", []);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body.acceptedEventIds, []);
    assert.equal(answer.body.snapshot.version, 1);
  });

  test("held events sent again are listed once more and applied once", async () => {
    await postEvents(server.baseUrl, "s", [hide("e1", 1), hide("e2", 2, 2)]);
    // The answer was lost: the kiosk sends the same two plus a new one.
    const again = await postEvents(server.baseUrl, "s", [
      hide("e1", 1),
      hide("e2", 2, 2),
      hide("e3", 3, 3),
    ]);
    assert.equal(again.status, 200);
    assert.deepEqual(again.body.acceptedEventIds, ["e1", "e2", "e3"]);
    assert.equal(again.body.snapshot.version, 4);

    const state = (await control(server.baseUrl, "GET", "state")).body;
    const held = state.sessions.s.events;
    assert.deepEqual(
      held.map((e) => [e.clientEventId, e.sequence, e.deliveries]),
      [
        ["e1", 1, 2],
        ["e2", 2, 2],
        ["e3", 3, 1],
      ],
    );
    assert.equal(state.counters.eventsCalls, 2);
    assert.equal(state.counters.eventsReceived, 5);
    assert.equal(state.counters.eventsApplied, 3);
    assert.equal(state.counters.duplicateEvents, 2);
  });

  const conflicts = [
    {
      name: "a gap before the first event",
      held: [],
      batch: [hide("x", 2)],
      reason: "SEQUENCE_GAP",
    },
    {
      name: "a gap inside the batch",
      held: [],
      batch: [hide("x1", 1), hide("x3", 3)],
      reason: "SEQUENCE_GAP",
    },
    {
      name: "a held sequence under a new event id",
      held: [hide("e1", 1)],
      batch: [hide("other", 1)],
      reason: "SEQUENCE_TAKEN",
    },
    {
      name: "a held event id under another sequence",
      held: [hide("e1", 1)],
      batch: [hide("e1", 2)],
      reason: "EVENT_ID_REUSED",
    },
    {
      name: "one event id twice in a batch with two sequences",
      held: [],
      batch: [hide("x", 1), hide("x", 2)],
      reason: "EVENT_ID_REUSED",
    },
  ];
  for (const { name, held, batch, reason } of conflicts) {
    test(`${name} answers 409 VERSION_CONFLICT and changes nothing`, async () => {
      if (held.length > 0) await postEvents(server.baseUrl, "s", held);
      const before = (await control(server.baseUrl, "GET", "state")).body.sessions.s;
      const answer = await postEvents(server.baseUrl, "s", batch);
      assert.equal(answer.status, 409);
      assert.equal(answer.body.code, "VERSION_CONFLICT");
      assert.equal(answer.body.reason, reason);
      assert.equal(answer.body.lastEventSequence, held.length);
      assert.deepEqual((await control(server.baseUrl, "GET", "state")).body.sessions.s, before);
    });
  }

  test("session events move the status; a completed session takes only a reopen", async () => {
    const complete = { clientEventId: "c1", sequence: 1, type: "session_completed", at: "t" };
    assert.equal(
      (await postEvents(server.baseUrl, "s", [complete])).body.snapshot.status,
      "completed",
    );
    const refused = await postEvents(server.baseUrl, "s", [hide("h2", 2)]);
    assert.equal(refused.status, 409);
    assert.equal(refused.body.code, "SESSION_COMPLETED");
    const reopen = { clientEventId: "r2", sequence: 2, type: "session_reopened", at: "t" };
    assert.equal(
      (await postEvents(server.baseUrl, "s", [reopen])).body.snapshot.status,
      "reopened",
    );
  });

  test("a body without an events array answers 422", async () => {
    const answer = await send(server.baseUrl, "POST", `${sessionPath("s")}/events`, {
      body: { items: [] },
    });
    assert.equal(answer.status, 422);
    assert.equal(answer.body.code, "VALIDATION_FAILED");
  });

  // Each bad event follows a good one, so the table also shows that a refused
  // batch applies none of its events.
  const badEvents = [
    { name: "without clientEventId", event: { ...hide("bad", 2), clientEventId: undefined } },
    { name: "with a sequence as text", event: { ...hide("bad", 2), sequence: "2" } },
    { name: "of an unknown type", event: { ...hide("bad", 2), type: "photo_deleted" } },
    { name: "for a photo without photoKey", event: { ...hide("bad", 2), photoKey: undefined } },
    {
      name: "note_changed without a note",
      event: {
        clientEventId: "bad",
        sequence: 2,
        type: "note_changed",
        photoKey: keyOf(1),
        at: "t",
      },
    },
    { name: "without at", event: { ...hide("bad", 2), at: undefined } },
    { name: "for a photo of no photo", event: hide("bad", 2, 9), code: "PHOTO_NOT_FOUND" },
  ];
  for (const { name, event, code = "VALIDATION_FAILED" } of badEvents) {
    test(`an event ${name} answers 422 ${code} and nothing is applied`, async () => {
      const answer = await postEvents(server.baseUrl, "s", [hide("good", 1, 2), event]);
      assert.equal(answer.status, 422);
      assert.equal(answer.body.code, code);
      const session = (await control(server.baseUrl, "GET", "state")).body.sessions.s;
      assert.equal(session.session.lastEventSequence, 0);
      assert.equal(session.session.hiddenCount, 0);
      assert.deepEqual(session.events, []);
    });
  }

  test("events for an unknown session answer 404", async () => {
    const answer = await postEvents(server.baseUrl, "nobody", [hide("e1", 1)]);
    assert.equal(answer.status, 404);
    assert.equal(answer.body.code, "SESSION_NOT_FOUND");
  });
});

describe("complete", () => {
  beforeEach(() => createSession(server.baseUrl, "s", 2));

  test("a stale version answers 409 and leaves the session open", async () => {
    await postEvents(server.baseUrl, "s", [hide("e1", 1)]);
    const stale = await send(server.baseUrl, "POST", `${sessionPath("s")}/complete`, {
      body: { expectedVersion: 1 },
    });
    assert.equal(stale.status, 409);
    assert.equal(stale.body.code, "VERSION_CONFLICT");
    assert.equal(stale.body.version, 2);
    const read = await send(server.baseUrl, "GET", sessionPath("s"));
    assert.equal(read.body.session.status, "in_progress");
  });

  test("completing again at the current version succeeds and changes nothing", async () => {
    const first = await send(server.baseUrl, "POST", `${sessionPath("s")}/complete`, {
      body: { expectedVersion: 1 },
    });
    assert.equal(first.body.session.version, 2);
    const second = await send(server.baseUrl, "POST", `${sessionPath("s")}/complete`, {
      body: { expectedVersion: 2 },
    });
    assert.equal(second.status, 200);
    assert.equal(second.body.session.version, 2);
    assert.equal(second.body.session.status, "completed");
  });

  const invalid = [
    { name: "no body", body: undefined, status: 422 },
    { name: "version as text", body: { expectedVersion: "1" }, status: 422 },
    {
      name: "unknown session",
      body: { expectedVersion: 1 },
      status: 404,
      path: sessionPath("nobody"),
    },
  ];
  for (const { name, body, status, path = sessionPath("s") } of invalid) {
    test(`${name} answers ${status}`, async () => {
      const answer = await send(server.baseUrl, "POST", `${path}/complete`, { body });
      assert.equal(answer.status, status);
      assert.equal(
        (await send(server.baseUrl, "GET", sessionPath("s"))).body.session.status,
        "in_progress",
      );
    });
  }
});

describe("paths", () => {
  test("with a base path the API answers only below it", async () => {
    const prefixed = await startServer({ basePath: "/erp/v1/" });
    try {
      const below = await send(prefixed.baseUrl, "GET", "/erp/v1/api/orders/A/selection-context");
      assert.equal(below.status, 200);
      const bare = await send(prefixed.baseUrl, "GET", "/api/orders/A/selection-context");
      assert.equal(bare.status, 404);
    } finally {
      await prefixed.close();
    }
  });

  const cases = [
    { method: "GET", path: "/api/nothing-here", status: 404, code: "NOT_FOUND" },
    {
      method: "GET",
      path: "/api/photo-selection-sessions/unknown",
      status: 404,
      code: "SESSION_NOT_FOUND",
    },
    {
      method: "DELETE",
      path: "/api/photo-selection-sessions/s",
      status: 405,
      code: "METHOD_NOT_ALLOWED",
    },
    {
      method: "GET",
      path: "/api/photo-selection-sessions",
      status: 405,
      code: "METHOD_NOT_ALLOWED",
    },
    {
      method: "GET",
      path: "/api/orders/%E0%A4%A/selection-context",
      status: 400,
      code: "INVALID_PATH",
    },
  ];
  for (const { method, path, status, code } of cases) {
    test(`${method} ${path} answers ${status} ${code}`, async () => {
      const answer = await send(server.baseUrl, method, path);
      assert.equal(answer.status, status);
      assert.equal(answer.body.code, code);
    });
  }
});
