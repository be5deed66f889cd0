// Small per-session memories in local storage: a JSON object from session id
// to value, at most 50 members, in insertion order. They never fail: broken
// storage reads as empty and a failed write keeps the previous entry.

const MEMORY_LIMIT = 50;
const SESSION_ID_PATTERN = /^[A-Za-z0-9_-]+$/;

export function isValidSessionId(sessionId: string): boolean {
  return SESSION_ID_PATTERN.test(sessionId);
}

export interface SessionMemory<T> {
  read(): Map<string, T>;
  get(sessionId: string): T | undefined;
  set(sessionId: string, value: T): void;
}

/** `accept` keeps a stored member only when its value has the expected shape. */
export function sessionMemory<T>(
  storageKey: string,
  accept: (value: unknown) => value is T,
): SessionMemory<T> {
  function read(): Map<string, T> {
    let parsed: unknown;
    try {
      // Reading may throw too, when storage is unavailable.
      parsed = JSON.parse(localStorage.getItem(storageKey) ?? "{}");
    } catch {
      return new Map();
    }
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return new Map();
    const kept = Object.entries(parsed).filter(
      (member): member is [string, T] => isValidSessionId(member[0]) && accept(member[1]),
    );
    return new Map(kept.slice(-MEMORY_LIMIT));
  }

  return {
    read,
    get(sessionId) {
      return isValidSessionId(sessionId) ? read().get(sessionId) : undefined;
    },
    set(sessionId, value) {
      if (!isValidSessionId(sessionId)) return;
      // A Map keeps the place of an existing key, and appends a new one.
      const members = read().set(sessionId, value);
      const lastMembers = [...members].slice(-MEMORY_LIMIT);
      try {
        localStorage.setItem(storageKey, JSON.stringify(Object.fromEntries(lastMembers)));
      } catch {
        // Quota or unavailable storage: the previous entry stays as it was.
      }
    },
  };
}
