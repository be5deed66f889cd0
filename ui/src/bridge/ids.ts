// Session and event ids, and the instant format the store sorts as text.

function randomId(prefix: string): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  // Without a UUID source: letters, digits and hyphens only, so the id stays
  // a valid cache directory name and a valid key of the session memories.
  const randomDigits = Math.floor(Math.random() * 1e15)
    .toString()
    .padStart(15, "0");
  return `${prefix}-${Date.now()}-${randomDigits}`;
}

export function newSessionId(): string {
  return randomId("session");
}

export function newEventId(): string {
  return randomId("event");
}

/** The current instant as YYYY-MM-DDTHH:MM:SS.mmmZ. */
export function nowInstant(): string {
  return new Date().toISOString();
}
