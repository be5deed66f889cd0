// How the window draws the page: through the compositor, where an opacity change is a cheap
// layer property, or in software, where every frame of a cross-fade repaints what it covers.

import { currentHost, type KavriHost } from "./host";

/** The event the window sends when the renderer probe changes the policy of the running page. */
export const COMPOSITING_EVENT = "window://compositing";

/** The last policy each host told, so that a view mounted later starts from it. */
const known = new WeakMap<object, boolean>();

/** The window's policy as last told, or undefined before the window first answered. */
export function knownCompositing(): boolean | undefined {
  const host = window.kavriHost;
  return host ? known.get(host) : undefined;
}

/**
 * Tells `onChange` the window's compositing policy once the window answers, and again whenever it
 * changes. Without a host (a browser, the tests) nothing is told. The returned function stops.
 */
export function followCompositing(onChange: (compositing: boolean) => void): () => void {
  let host: KavriHost;
  try {
    host = currentHost();
  } catch {
    return () => {};
  }
  let following = true;
  const tell = (value: unknown) => {
    if (typeof value !== "boolean") return;
    known.set(host, value);
    if (following) onChange(value);
  };
  const stopListening = host.listen(COMPOSITING_EVENT, (payload) =>
    tell((payload as { on?: unknown } | null)?.on),
  );
  host.compositing?.().then(tell, () => undefined);
  return () => {
    following = false;
    stopListening();
  };
}
