// Shared test helpers: an in-process server on a free port and a raw HTTP
// client that reports dropped connections instead of throwing.
import http from "node:http";
import { after, before, beforeEach } from "node:test";
import { ErpTestServer } from "../lib/app.mjs";

export const TOKEN = "device-token-for-tests";
export const PAGE_ORIGIN = "kavri://localhost";

export async function startServer(config = {}) {
  const server = new ErpTestServer({ tokens: [TOKEN], ...config });
  const baseUrl = await server.listen(0);
  return { server, baseUrl, close: () => server.close() };
}

// One server for a whole test file, reset before each test so every test
// starts from an empty store. Read `baseUrl` inside tests and hooks: it is
// set once the server listens.
export function serverForEachFile() {
  const shared = { baseUrl: undefined };
  let running;
  before(async () => {
    running = await startServer();
    shared.baseUrl = running.baseUrl;
  });
  after(() => running.close());
  beforeEach(() => control(shared.baseUrl, "POST", "reset"));
  return shared;
}

// Sends one request on a fresh connection. Resolves with {status, headers,
// body} (body parsed as JSON when possible) or {dropped: true}.
export function send(baseUrl, method, path, { body, token = TOKEN, headers = {} } = {}) {
  const text =
    body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
  const allHeaders = { ...headers };
  if (token !== null) allHeaders.Authorization = `Bearer ${token}`;
  if (text !== undefined) {
    allHeaders["Content-Type"] = "application/json";
    allHeaders["Content-Length"] = Buffer.byteLength(text);
  }
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${baseUrl}${path}`,
      { method, headers: allHeaders, agent: false },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => {
          const raw = Buffer.concat(chunks).toString("utf8");
          let parsed = raw;
          try {
            parsed = raw === "" ? null : JSON.parse(raw);
          } catch {
            // keep the raw text
          }
          resolve({ status: res.statusCode, headers: res.headers, body: parsed });
        });
      },
    );
    req.on("error", (error) => {
      if (error.code === "ECONNRESET" || error.message === "socket hang up")
        resolve({ dropped: true });
      else reject(error);
    });
    if (text !== undefined) req.write(text);
    req.end();
  });
}

export const photos = (count) =>
  Array.from({ length: count }, (_, index) => ({
    photoKey: `${String(index + 1).padStart(2, "0")}`.padEnd(64, "a"),
    sequenceNumber: index + 1,
    displayName: `IMG_${String(index + 1).padStart(4, "0")}.jpg`,
  }));

export const keyOf = (n) => photos(n)[n - 1].photoKey;

export async function createSession(baseUrl, sessionId = "session-1", count = 3) {
  const answer = await send(baseUrl, "POST", "/api/photo-selection-sessions", {
    body: { sessionId, orderId: "erp-A100", photos: photos(count) },
  });
  if (answer.status !== 201) throw new Error(`create failed: ${JSON.stringify(answer)}`);
  return answer;
}

export const hide = (id, sequence, photoNumber = 1) => ({
  clientEventId: id,
  sequence,
  type: "photo_hidden",
  photoKey: keyOf(photoNumber),
  at: "2026-12-14T05:00:00.000Z",
});

export const postEvents = (baseUrl, sessionId, events) =>
  send(baseUrl, "POST", `/api/photo-selection-sessions/${encodeURIComponent(sessionId)}/events`, {
    body: { events },
  });

export const control = (baseUrl, method, action, body) =>
  send(baseUrl, method, `/__control/${action}`, { body, token: null });
