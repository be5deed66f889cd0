// Remembers which ERP base URL each session used, so a resumed selection
// reconnects to the same server.

import { sessionMemory } from "./sessionMemory";

export const ERP_CONNECTIONS_KEY = "kavri-select.session-erp-connections";

const isString = (value: unknown): value is string => typeof value === "string";
const erpConnections = sessionMemory(ERP_CONNECTIONS_KEY, isString);

function parseHttpUrl(text: string): URL | undefined {
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? url : undefined;
  } catch {
    return undefined;
  }
}

function withoutTrailingSlash(serialised: string): string {
  return serialised.endsWith("/") ? serialised.slice(0, -1) : serialised;
}

/** The ERP base URL staff typed: absolute http(s), serialised, one trailing "/" removed. */
export function normaliseErpUrl(text: string): string | undefined {
  const url = parseHttpUrl(text);
  return url && withoutTrailingSlash(url.href);
}

/** As `normaliseErpUrl`, but a URL carrying a user name or password is not remembered. */
export function normaliseStoredErpUrl(text: string): string | undefined {
  const url = parseHttpUrl(text);
  if (!url || url.username !== "" || url.password !== "") return undefined;
  return withoutTrailingSlash(url.href);
}

/**
 * The form in which a device token's ERP is kept and compared: normalised, without any trailing
 * "/" (as the ERP client sends to it). Nothing for a text that is no http(s) URL.
 */
export function erpTokenAddress(text: string): string | undefined {
  return normaliseErpUrl(text)?.replace(/\/+$/, "");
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
