// The first script holds only the setup screen. Customer mode (viewer, workbench, overview, ERP
// delivery) is a chunk of its own, fetched once the setup screen has painted, so that start-up
// does not parse it and the hand-over never waits for it.

import type { BacklogDelivery } from "../erp";

export type CustomerModeModule = typeof import("./CustomerModeHost");

let customerMode: Promise<CustomerModeModule> | undefined;

/** The customer-mode chunk, fetched once; a failed fetch is tried again on the next call. */
export function loadCustomerMode(): Promise<CustomerModeModule> {
  customerMode ??= import("./CustomerModeHost").catch((error: unknown) => {
    customerMode = undefined;
    throw error;
  });
  return customerMode;
}

export type OrderRecordsModule = typeof import("./OrderRecords");

/** "订单记录" and what it needs of the workbench and the export, fetched when staff open it. */
export function loadOrderRecords(): Promise<OrderRecordsModule> {
  return import("./OrderRecords");
}

/** Delivery of given-up sessions, built from its own chunk. */
export async function loadBacklogDelivery(): Promise<BacklogDelivery> {
  const { createBacklogDelivery } = await import("./backlogDelivery");
  return createBacklogDelivery();
}

/** Runs `task` in the animation frame after the next: by then the next frame is on screen. */
export function afterNextFrame(task: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(task));
}

/**
 * Runs `task` once the page has painted: two animation frames, then the first idle moment
 * (a task where the web view has no idle callback), so it never delays the first frame.
 * Returns a cancel function.
 */
export function afterFirstPaint(task: () => void): () => void {
  let cancelled = false;
  const run = () => {
    if (!cancelled) task();
  };
  afterNextFrame(() => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(run, { timeout: 500 });
    else setTimeout(run, 0);
  });
  return () => {
    cancelled = true;
  };
}
