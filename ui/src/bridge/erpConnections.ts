// Remembers which ERP base URL each session used, so a resumed selection
// reconnects to the same server.

import { sessionMemory } from "./sessionMemory";

export const ERP_CONNECTIONS_KEY = "kavri-select.session-erp-connections";

const isString = (value: unknown): value is string => typeof value === "string";
const erpConnections = sessionMemory(ERP_CONNECTIONS_KEY, isString);

/** Absolute http(s) URL without credentials, serialised, one trailing "/" removed. */
export function normaliseStoredErpUrl(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return undefined;
  if (url.username !== "" || url.password !== "") return undefined;
  const serialised = url.href;
  return serialised.endsWith("/") ? serialised.slice(0, -1) : serialised;
}

export function readErpConnections(): Map<string, string> {
  return erpConnections.read();
}

export function saveErpConnection(sessionId: string, urlText: string): void {
  const url = normaliseStoredErpUrl(urlText);
  if (url !== undefined) erpConnections.set(sessionId, url);
}

export function loadErpConnection(sessionId: string): string | undefined {
  return normaliseStoredErpUrl(erpConnections.get(sessionId) ?? "");
}
