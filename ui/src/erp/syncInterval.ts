/** How often delivery runs while the application is open; its own module, so the first script
 * can schedule runs without holding the worker. */
export const SYNC_INTERVAL_MS = 10_000;
