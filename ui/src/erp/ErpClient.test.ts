import { describe, expect, it, vi } from "vitest";
import type { LocalSessionSnapshot, UiSelectionEvent } from "../bridge";
import {
  ERP_ANSWER_LIMIT_BYTES,
  ErpClient,
  ErpClientError,
  type Fetcher,
  isUnreadableAnswer,
  toErpEvent,
} from "./ErpClient";

interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

type Answer = Response | Error | (() => Response);

/** A fetch that answers from a queue and records what was sent. */
function fakeFetch(...answers: Answer[]) {
  const sent: SentRequest[] = [];
  const fetcher: Fetcher = async (url, init) => {
    sent.push({
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body as string | undefined,
    });
    const answer = answers.shift();
    if (answer === undefined) throw new Error(`unexpected request ${url}`);
    if (answer instanceof Error) throw answer;
    return typeof answer === "function" ? answer() : answer;
  };
  return { fetcher, sent };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const raw = (status: number, text: string | null) => new Response(text, { status });

function clientWith(fetcher: Fetcher, token: () => Promise<string | null | undefined>) {
  return new ErpClient({ baseUrl: "http://erp.test", deviceToken: token, fetcher });
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected a failure");
}

const KEY_A = "a".repeat(64);
const KEY_B = "b".repeat(64);

const localSession: LocalSessionSnapshot = {
  sessionId: "7f0c4c1e-0000-4000-8000-000000000001",
  orderId: "A/100 x",
  status: "in_progress",
  totalCount: 2,
  keptCount: 2,
  hiddenCount: 0,
  lastSequence: 0,
  pendingSyncCount: 0,
  photos: [
    { photoKey: KEY_A, sequenceNumber: 1, displayName: "IMG_0001.jpg", state: "kept", note: "" },
    { photoKey: KEY_B, sequenceNumber: 2, displayName: "IMG_0002.jpg", state: "kept", note: "x" },
  ],
};

const serverAnswer = {
  session: {
    version: 4,
    createdAt: "2026-12-14T05:00:00.000Z",
    hiddenCount: 1,
    keptCount: 1,
    totalCount: 2,
    status: "in_progress",
    orderId: "erp-A100",
    sessionId: localSession.sessionId,
    lastEventSequence: 3,
  },
  items: [
    { photoKey: KEY_B, sequenceNumber: 2, displayName: "IMG_0002.jpg", state: "kept", note: "x" },
    { photoKey: KEY_A, sequenceNumber: 1, displayName: "IMG_0001.jpg", state: "hidden" },
  ],
};

const hide: UiSelectionEvent = {
  id: "e1",
  sequence: 1,
  type: "photo_hidden",
  photoKey: KEY_A,
  at: "2026-12-14T05:00:01.000Z",
};

describe("request failures", () => {
  it.each([
    ["no token", async () => undefined],
    ["a null token", async () => null],
    ["an empty token", async () => ""],
  ])("%s fails with DEVICE_AUTH_REQUIRED and sends nothing", async (_, token) => {
    const { fetcher, sent } = fakeFetch();
    const error = await failureOf(clientWith(fetcher, token).request("/api/x"));
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({ code: "DEVICE_AUTH_REQUIRED", status: 401, details: undefined });
    expect((error as Error).message).toBe("DEVICE_AUTH_REQUIRED");
    expect((error as Error).name).toBe("ErpClientError");
    expect(sent).toHaveLength(0);
  });

  it("passes a failing token read on unchanged and sends nothing", async () => {
    const envelope = { code: "CREDENTIAL_STORE_ERROR", message: "credential store error: none" };
    const { fetcher, sent } = fakeFetch();
    const error = await failureOf(
      clientWith(fetcher, () => Promise.reject(envelope)).request("/api/x"),
    );
    expect(error).toBe(envelope);
    expect(sent).toHaveLength(0);
  });

  it.each<[string, Answer, { code: string; status: number; details: unknown }]>([
    [
      "no answer",
      new TypeError("fetch failed"),
      { code: "NETWORK_ERROR", status: 0, details: undefined },
    ],
    [
      "a body lost half-way",
      () => new Response(new ReadableStream({ pull: (c) => c.error(new Error("reset")) })),
      { code: "NETWORK_ERROR", status: 0, details: undefined },
    ],
    [
      "an error body with a string code",
      json(404, { code: "SESSION_NOT_FOUND", message: "no" }),
      {
        code: "SESSION_NOT_FOUND",
        status: 404,
        details: { code: "SESSION_NOT_FOUND", message: "no" },
      },
    ],
    [
      "a non-JSON 500",
      raw(500, "<html>oops</html>"),
      { code: "HTTP_500", status: 500, details: {} },
    ],
    ["an empty 503", raw(503, ""), { code: "HTTP_503", status: 503, details: {} }],
    [
      "a code that is not a string",
      json(422, { code: 7 }),
      { code: "HTTP_422", status: 422, details: { code: 7 } },
    ],
    [
      "an array body",
      json(400, [{ code: "X" }]),
      { code: "HTTP_400", status: 400, details: undefined },
    ],
    ["a null body", json(502, null), { code: "HTTP_502", status: 502, details: undefined }],
    ["a 3xx answer", raw(302, ""), { code: "HTTP_302", status: 302, details: {} }],
  ])("%s", async (_, answer, expected) => {
    const { fetcher } = fakeFetch(answer);
    const error = await failureOf(clientWith(fetcher, async () => "tok").request("/api/x"));
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({ code: expected.code, status: expected.status });
    expect((error as ErpClientError).details).toEqual(expected.details);
  });

  it("reads an empty or non-JSON success body as an empty object", async () => {
    const { fetcher } = fakeFetch(raw(200, ""), raw(204, null), raw(200, "ok"));
    const client = clientWith(fetcher, async () => "tok");
    expect(await client.request("/a")).toEqual({});
    expect(await client.request("/b")).toEqual({});
    expect(await client.request("/c")).toEqual({});
  });
});

describe("what is sent", () => {
  it("drops every trailing slash of the base URL and keeps its path prefix", async () => {
    const { fetcher, sent } = fakeFetch(json(200, {}));
    const client = new ErpClient({
      baseUrl: "https://erp.example/shop/v1//",
      deviceToken: async () => "tok",
      fetcher,
    });
    await client.request("/api/x");
    expect(client.baseUrl).toBe("https://erp.example/shop/v1");
    expect(sent[0]!.url).toBe("https://erp.example/shop/v1/api/x");
  });

  it("reads the token anew for every request", async () => {
    const tokens = ["first", "second"];
    const token = vi.fn(async () => tokens.shift());
    const { fetcher, sent } = fakeFetch(json(200, {}), json(200, {}));
    const client = clientWith(fetcher, token);
    await client.request("/a");
    await client.request("/b");
    expect(token).toHaveBeenCalledTimes(2);
    expect(sent.map((request) => request.headers.Authorization)).toEqual([
      "Bearer first",
      "Bearer second",
    ]);
  });

  it("sends a GET without Content-Type and a POST with compact JSON", async () => {
    const { fetcher, sent } = fakeFetch(json(200, serverAnswer), json(200, { ok: true }));
    const client = clientWith(fetcher, async () => "tok");
    await client.fetchSession("s 1");
    await client.complete("s 1", 5);
    expect(sent[0]).toEqual({
      url: "http://erp.test/api/photo-selection-sessions/s%201",
      method: "GET",
      headers: { Authorization: "Bearer tok" },
      body: undefined,
    });
    expect(sent[1]).toEqual({
      url: "http://erp.test/api/photo-selection-sessions/s%201/complete",
      method: "POST",
      headers: { Authorization: "Bearer tok", "Content-Type": "application/json" },
      body: '{"expectedVersion":5}',
    });
  });
});

describe("toErpEvent", () => {
  const at = "2026-12-14T05:00:01.000Z";
  it.each<[UiSelectionEvent, string]>([
    [
      { id: "e1", sequence: 1, type: "photo_hidden", photoKey: KEY_A, at },
      `{"clientEventId":"e1","sequence":1,"type":"photo_hidden","photoKey":"${KEY_A}","at":"${at}"}`,
    ],
    [
      { id: "e2", sequence: 2, type: "photo_restored", photoKey: KEY_A, at },
      `{"clientEventId":"e2","sequence":2,"type":"photo_restored","photoKey":"${KEY_A}","at":"${at}"}`,
    ],
    [
      { id: "e3", sequence: 3, type: "note_changed", photoKey: KEY_A, note: "", at },
      `{"clientEventId":"e3","sequence":3,"type":"note_changed","photoKey":"${KEY_A}","note":"","at":"${at}"}`,
    ],
    [
      { id: "e4", sequence: 4, type: "session_completed", photoKey: KEY_A, note: "x", at },
      `{"clientEventId":"e4","sequence":4,"type":"session_completed","at":"${at}"}`,
    ],
    [
      { id: "e5", sequence: 5, type: "session_reopened", at },
      `{"clientEventId":"e5","sequence":5,"type":"session_reopened","at":"${at}"}`,
    ],
  ])("maps %o", (event, expected) => {
    expect(JSON.stringify(toErpEvent(event))).toBe(expected);
  });
});

describe("ensureSession", () => {
  it("creates the session under the ERP's order id, with the order number encoded", async () => {
    const { fetcher, sent } = fakeFetch(
      json(200, { order: { id: "erp-A100", orderNumber: "A/100 x" } }),
      json(201, { session: {} }),
    );
    const result = await clientWith(fetcher, async () => "tok").ensureSession(localSession);
    expect(result).toEqual({ sessionId: localSession.sessionId });
    expect(sent[0]!.url).toBe("http://erp.test/api/orders/A%2F100%20x/selection-context");
    expect(sent[1]!.url).toBe("http://erp.test/api/photo-selection-sessions");
    expect(sent[1]!.body).toBe(
      JSON.stringify({
        sessionId: localSession.sessionId,
        orderId: "erp-A100",
        photos: [
          { photoKey: KEY_A, sequenceNumber: 1, displayName: "IMG_0001.jpg" },
          { photoKey: KEY_B, sequenceNumber: 2, displayName: "IMG_0002.jpg" },
        ],
      }),
    );
  });

  it("reads an existing session back on 409", async () => {
    const { fetcher, sent } = fakeFetch(
      json(200, { order: { id: "erp-A100" } }),
      json(409, { code: "SESSION_EXISTS" }),
      json(200, serverAnswer),
    );
    const result = await clientWith(fetcher, async () => "tok").ensureSession(localSession);
    expect(result).toEqual({ sessionId: localSession.sessionId, version: 4 });
    expect(sent[2]!.method).toBe("GET");
  });

  it.each<[string, Answer[], string]>([
    ["the order context fails", [json(404, { code: "ORDER_NOT_FOUND" })], "ORDER_NOT_FOUND"],
    [
      "the create call is refused",
      [json(200, { order: { id: "erp-A100" } }), json(422, { code: "VALIDATION_FAILED" })],
      "VALIDATION_FAILED",
    ],
    [
      "the read-back after 409 fails",
      [json(200, { order: { id: "x" } }), json(409, {}), new TypeError("down")],
      "NETWORK_ERROR",
    ],
  ])("fails when %s", async (_, answers, code) => {
    const { fetcher } = fakeFetch(...answers);
    const error = await failureOf(
      clientWith(fetcher, async () => "tok").ensureSession(localSession),
    );
    expect(error).toMatchObject({ code });
  });
});

describe("postEvents", () => {
  it("posts the events in order and answers the accepted ids and version", async () => {
    const { fetcher, sent } = fakeFetch(
      json(200, { acceptedEventIds: ["e1"], snapshot: { version: 7 } }),
    );
    const second = { ...hide, id: "e2", sequence: 2 };
    const result = await clientWith(fetcher, async () => "tok").postEvents("s/1", [hide, second]);
    expect(result).toEqual({ acceptedEventIds: ["e1"], version: 7 });
    expect(sent[0]!.url).toBe("http://erp.test/api/photo-selection-sessions/s%2F1/events");
    expect(JSON.parse(sent[0]!.body!)).toEqual({ events: [toErpEvent(hide), toErpEvent(second)] });
  });

  it("attaches the ERP's view to a conflict", async () => {
    const conflict = { code: "VERSION_CONFLICT", reason: "SEQUENCE_GAP", version: 4 };
    const { fetcher } = fakeFetch(json(409, conflict), json(200, serverAnswer));
    const error = (await failureOf(
      clientWith(fetcher, async () => "tok").postEvents("s1", [hide]),
    )) as ErpClientError;
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({ code: "VERSION_CONFLICT", status: 409 });
    const { serverSnapshot, ...rest } = error.details!;
    expect(rest).toEqual(conflict);
    // Members in the order of the local snapshot; items exactly as received.
    expect(Object.keys(serverSnapshot as object)).toEqual([
      "sessionId",
      "orderId",
      "status",
      "totalCount",
      "keptCount",
      "hiddenCount",
      "lastSequence",
      "pendingSyncCount",
      "photos",
    ]);
    expect(serverSnapshot).toEqual({
      sessionId: localSession.sessionId,
      orderId: "erp-A100",
      status: "in_progress",
      totalCount: 2,
      keptCount: 1,
      hiddenCount: 1,
      lastSequence: 3,
      pendingSyncCount: 0,
      photos: serverAnswer.items,
    });
  });

  it("gives the conflict itself when the follow-up read has no answer", async () => {
    const conflict = { code: "VERSION_CONFLICT", reason: "FORCED" };
    const { fetcher } = fakeFetch(json(409, conflict), new TypeError("down"));
    const error = (await failureOf(
      clientWith(fetcher, async () => "tok").postEvents("s1", [hide]),
    )) as ErpClientError;
    expect(error).toMatchObject({ code: "VERSION_CONFLICT", status: 409, details: conflict });
    expect(error.details).not.toHaveProperty("serverSnapshot");
  });

  it("gives the read's own 409 when the follow-up read answers 409", async () => {
    const { fetcher } = fakeFetch(json(409, { code: "A" }), json(409, { code: "B" }));
    const error = await failureOf(clientWith(fetcher, async () => "tok").postEvents("s1", [hide]));
    expect(error).toMatchObject({ code: "B", status: 409, details: { code: "B" } });
  });

  it("passes other failures on unchanged without reading the session", async () => {
    const { fetcher, sent } = fakeFetch(json(429, { code: "RATE_LIMITED" }));
    const error = await failureOf(clientWith(fetcher, async () => "tok").postEvents("s1", [hide]));
    expect(error).toMatchObject({ code: "RATE_LIMITED", status: 429 });
    expect(sent).toHaveLength(1);
  });
});

describe("fetchSession", () => {
  it("answers the version and the mapped snapshot", async () => {
    const { fetcher } = fakeFetch(json(200, serverAnswer));
    const { version, snapshot } = await clientWith(fetcher, async () => "tok").fetchSession("s1");
    expect(version).toBe(4);
    expect(snapshot.lastSequence).toBe(3);
    expect(snapshot.photos).toEqual(serverAnswer.items);
  });

  it("fails with a code when the answer is not a session", async () => {
    const { fetcher } = fakeFetch(json(200, { items: [] }));
    const error = await failureOf(clientWith(fetcher, async () => "tok").fetchSession("s1"));
    expect(error).toMatchObject({ code: "ERP_ANSWER_INVALID", status: 200 });
  });
});

describe("a hostile network", () => {
  /** A fetch that never answers and ignores the abort signal; records the signal it got. */
  function neverAnswers() {
    const signals: AbortSignal[] = [];
    const fetcher: Fetcher = (_url, init) => {
      signals.push(init.signal!);
      return new Promise<Response>(() => {});
    };
    return { fetcher, signals };
  }

  it("gives up on a request that never answers, as a network error, and aborts it", async () => {
    const { fetcher, signals } = neverAnswers();
    const client = new ErpClient({
      baseUrl: "http://erp.test",
      deviceToken: async () => "tok",
      fetcher,
      timeoutMs: 20,
    });
    const error = await failureOf(client.request("/api/x"));
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({ code: "NETWORK_ERROR", status: 0, details: undefined });
    expect(signals[0]!.aborted).toBe(true);
  });

  it("gives up on a body that stops half-way, as a network error", async () => {
    const stalled = () =>
      new Response(
        new ReadableStream({
          start: (controller) => controller.enqueue(new TextEncoder().encode('{"order":')),
        }),
        { status: 200 },
      );
    const client = new ErpClient({
      baseUrl: "http://erp.test",
      deviceToken: async () => "tok",
      fetcher: fakeFetch(stalled).fetcher,
      timeoutMs: 20,
    });
    expect(await failureOf(client.request("/api/x"))).toMatchObject({
      code: "NETWORK_ERROR",
      status: 0,
    });
  });

  it("asks the fetch to refuse redirects, and refuses an answer that followed one", async () => {
    const inits: RequestInit[] = [];
    const followed = json(200, { acceptedEventIds: ["e1"] });
    Object.defineProperty(followed, "redirected", { value: true });
    const fetcher: Fetcher = async (_url, init) => {
      inits.push(init);
      return followed;
    };
    const error = await failureOf(clientWith(fetcher, async () => "tok").postEvents("s1", [hide]));
    expect(inits[0]!.redirect).toBe("error");
    expect(error).toMatchObject({ code: "NETWORK_ERROR", status: 0 });
  });

  /** A body of `size` bytes (a JSON text padded with spaces), streamed in 64 KiB chunks. */
  function streamedBody(size: number) {
    const chunk = new Uint8Array(64 * 1024).fill(0x20);
    let sent = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent === 0) {
          const head = new TextEncoder().encode('{"ok":true}');
          controller.enqueue(head);
          sent += head.byteLength;
          return;
        }
        if (sent >= size) return controller.close();
        const part = chunk.subarray(0, Math.min(chunk.byteLength, size - sent));
        controller.enqueue(part);
        sent += part.byteLength;
      },
    });
    return { stream, sentBytes: () => sent };
  }

  it.each([
    ["a body one byte over the limit", ERP_ANSWER_LIMIT_BYTES + 1, 200],
    ["an error body over the limit", ERP_ANSWER_LIMIT_BYTES + 1, 500],
  ])("stops reading %s and fails with ERP_ANSWER_TOO_LARGE", async (_, size, status) => {
    const body = streamedBody(size);
    const { fetcher } = fakeFetch(new Response(body.stream, { status }));
    const error = await failureOf(clientWith(fetcher, async () => "tok").request("/api/x"));
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({
      code: "ERP_ANSWER_TOO_LARGE",
      status,
      details: { limitBytes: ERP_ANSWER_LIMIT_BYTES },
    });
    expect(isUnreadableAnswer(error)).toBe(true);
  });

  it("stops an endless body at the limit", async () => {
    const chunk = new Uint8Array(64 * 1024);
    let sent = 0;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(chunk);
        sent += chunk.byteLength;
      },
    });
    const { fetcher } = fakeFetch(new Response(endless, { status: 200 }));
    const error = await failureOf(clientWith(fetcher, async () => "tok").request("/api/x"));
    expect(error).toMatchObject({ code: "ERP_ANSWER_TOO_LARGE", status: 200 });
    expect(sent).toBeLessThan(ERP_ANSWER_LIMIT_BYTES + 4 * chunk.byteLength);
  });

  it("refuses a declared length over the limit without reading the body", async () => {
    const body = streamedBody(ERP_ANSWER_LIMIT_BYTES + 1);
    const answer = new Response(body.stream, {
      status: 200,
      headers: { "Content-Length": String(ERP_ANSWER_LIMIT_BYTES + 1) },
    });
    const error = await failureOf(
      clientWith(fakeFetch(answer).fetcher, async () => "tok").request("/api/x"),
    );
    expect(error).toMatchObject({ code: "ERP_ANSWER_TOO_LARGE", status: 200 });
    expect(body.sentBytes()).toBeLessThan(64 * 1024);
  });

  it("reads a body of exactly the limit", async () => {
    const body = streamedBody(ERP_ANSWER_LIMIT_BYTES);
    const { fetcher } = fakeFetch(new Response(body.stream, { status: 200 }));
    expect(await clientWith(fetcher, async () => "tok").request("/api/x")).toEqual({ ok: true });
  });
});

describe("answers that are not the ERP's", () => {
  const portal = () => raw(200, "<html><body>Welcome to the shop Wi-Fi</body></html>");
  const context = json(200, { order: { id: "erp-A100" } });
  type Operation = (client: ErpClient) => Promise<unknown>;
  const ensure: Operation = (client) => client.ensureSession(localSession);
  const post: Operation = (client) => client.postEvents("s1", [hide]);
  const read: Operation = (client) => client.fetchSession("s1");
  const complete: Operation = (client) => client.complete("s1", 4);

  it.each<[string, Operation, () => Answer[], string]>([
    ["a portal page for the order context", ensure, () => [portal()], "body"],
    ["an empty order context", ensure, () => [raw(200, "")], "body"],
    ["an order context without an order", ensure, () => [json(200, { ok: true })], "order.id"],
    ["an order without an id", ensure, () => [json(200, { order: {} })], "order.id"],
    ["an order with an empty id", ensure, () => [json(200, { order: { id: "" } })], "order.id"],
    ["a portal page for the create call", ensure, () => [context.clone(), portal()], "body"],
    ["a portal page for the events", post, () => [portal()], "body"],
    ["events answered without accepted ids", post, () => [json(200, {})], "acceptedEventIds"],
    [
      "accepted ids that are a text",
      post,
      () => [json(200, { acceptedEventIds: "e1" })],
      "acceptedEventIds",
    ],
    [
      "accepted ids that are numbers",
      post,
      () => [json(200, { acceptedEventIds: [1, 2] })],
      "acceptedEventIds",
    ],
    [
      "accepted ids mixed with an object",
      post,
      () => [json(200, { acceptedEventIds: ["e1", { id: "e2" }] })],
      "acceptedEventIds",
    ],
    ["a portal page for the session", read, () => [portal()], "body"],
    [
      "a session without a version",
      read,
      () => [json(200, { session: {}, items: [] })],
      "session.version",
    ],
    ["a session without items", read, () => [json(200, { session: { version: 1 } })], "items"],
    ["a portal page for the completion", complete, () => [portal()], "body"],
  ])("%s fails with ERP_ANSWER_INVALID", async (_, operation, answers, field) => {
    const { fetcher, sent } = fakeFetch(...answers());
    const error = await failureOf(operation(clientWith(fetcher, async () => "tok")));
    expect(error).toBeInstanceOf(ErpClientError);
    expect(error).toMatchObject({ code: "ERP_ANSWER_INVALID", status: 200, details: { field } });
    // Nothing more was sent after the answer that could not be taken.
    expect(sent).toHaveLength(answers().length);
  });

  it("takes an empty answer where nothing is read from it", async () => {
    const { fetcher } = fakeFetch(context.clone(), raw(201, ""), raw(200, ""));
    const client = clientWith(fetcher, async () => "tok");
    expect(await client.ensureSession(localSession)).toEqual({ sessionId: localSession.sessionId });
    expect(await client.complete("s1", 4)).toEqual({});
  });

  it("reads the order context with the order number and the package's photo count", async () => {
    const { fetcher } = fakeFetch(
      json(200, { order: { id: 17, orderNumber: "A100" }, package: { photoCount: 30 } }),
      json(200, { order: { id: "erp-B" }, package: { photoCount: "many" } }),
    );
    const client = clientWith(fetcher, async () => "tok");
    expect(await client.orderContext("A100")).toEqual({
      orderId: 17,
      orderNumber: "A100",
      packagePhotoCount: 30,
    });
    expect(await client.orderContext("B")).toEqual({ orderId: "erp-B" });
  });
});

describe("another base URL", () => {
  it("sends every later request to the corrected address", async () => {
    const { fetcher, sent } = fakeFetch(json(200, {}), json(200, {}));
    const client = clientWith(fetcher, async () => "tok");
    await client.request("/api/x");
    client.useBaseUrl("https://erp.fixed/shop//");
    await client.request("/api/x");
    expect(client.baseUrl).toBe("https://erp.fixed/shop");
    expect(sent.map((request) => request.url)).toEqual([
      "http://erp.test/api/x",
      "https://erp.fixed/shop/api/x",
    ]);
  });
});
