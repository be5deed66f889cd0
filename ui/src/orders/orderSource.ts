// The order list as the store answers it ("list_orders").
import { callCommand } from "../bridge";

export type OrderStatus = "in_progress" | "completed" | "abandoned";
export type OrderErpState = "synced" | "waiting" | "not_connected";

export interface OrderSummary {
  sessionId: string;
  orderId: string;
  createdAt: string;
  updatedAt: string;
  status: "in_progress" | "completed" | "reopened";
  orderStatus: OrderStatus;
  totalCount: number;
  keptCount: number;
  hiddenCount: number;
  targetCount: number | null;
  erpBaseUrl: string | null;
  erpState: OrderErpState;
  pendingSyncCount: number;
  conflictReport: { localPath: string; serverPath: string } | null;
}

/** How far back the order list reaches. */
export const ORDER_LIST_DAYS = 30;

/** The instant `days` before `now`, in the store's text form. */
export function daysBefore(now: Date, days: number): string {
  return new Date(now.getTime() - days * 24 * 60 * 60 * 1000).toISOString();
}

/** The orders changed in the last 30 days, most recently changed first. */
export function listRecentOrders(now: Date = new Date()): Promise<OrderSummary[]> {
  return callCommand("list_orders", { since: daysBefore(now, ORDER_LIST_DAYS) });
}
