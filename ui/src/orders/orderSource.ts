// The order list as the store answers it, with the older sessions' remembered ERP applied.
import { listOrders, type OrderSummary } from "../bridge";

export type { OrderErpState, OrderStatus, OrderSummary } from "../bridge";

/** How far back the order list reaches. */
export const ORDER_LIST_DAYS = 30;

/** The instant `days` before `now`, in the store's text form. */
export function daysBefore(now: Date, days: number): string {
  return new Date(now.getTime() - days * 24 * 60 * 60 * 1000).toISOString();
}

/** The orders changed in the last 30 days, most recently changed first. */
export function listRecentOrders(now: Date = new Date()): Promise<OrderSummary[]> {
  return listOrders(daysBefore(now, ORDER_LIST_DAYS));
}
