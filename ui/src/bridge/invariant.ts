// Checks of the invariants that comments state, in development builds and
// tests only; the production page carries none of them.

/** Throws when `condition` does not hold, in development builds and tests. */
export function invariant(condition: boolean, statement: string): asserts condition {
  if (import.meta.env.DEV && !condition) throw new Error(`invariant broken: ${statement}`);
}
