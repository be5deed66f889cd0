// Tells the page's delivery workers that staff saved a device token, so that
// those stopped for want of one try again without a restart.

type Listener = (erpBaseUrl: string | undefined) => void;

const listeners = new Set<Listener>();

/** Calls `listener` with the ERP address of every token saved from now on; returns the unsubscribe. */
export function onDeviceTokenSaved(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function deviceTokenSaved(erpBaseUrl: string | undefined): void {
  for (const listener of [...listeners]) listener(erpBaseUrl);
}
