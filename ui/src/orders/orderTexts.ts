import type { OrderSummary } from "./orderSource";

export const ORDER_TEXT = {
  title: "订单记录",
  subtitle: "最近 30 天的订单",
  back: "返回",
  loading: "正在读取订单…",
  loadFailed: "无法读取订单记录，请重试",
  empty: "最近 30 天没有订单",
  exportAgain: "再次导出",
  conflictReport: "冲突报告",
  resume: "继续选片",
  reopen: "重新打开此单",
  reopening: "正在重新打开…",
  reopenFailed: "未能重新打开此单，请重试",
  exported: "CSV 和 TXT 已导出",
  exportFailed: "导出失败，请重试",
  columns: ["订单编号", "时间", "张数", "状态", "ERP", ""],
} as const;

const STATUS_TEXT: Record<OrderSummary["orderStatus"], string> = {
  in_progress: "进行中",
  completed: "已完成",
  abandoned: "已放弃",
};

export function statusText(order: OrderSummary): string {
  return STATUS_TEXT[order.orderStatus];
}

export function erpText(order: OrderSummary): string {
  switch (order.erpState) {
    case "synced":
      return "已同步";
    case "waiting":
      return `${order.pendingSyncCount} 条待同步`;
    default:
      return "未连接 ERP";
  }
}

export function countsText(order: OrderSummary): string {
  return `保留 ${order.keptCount} / 共 ${order.totalCount}`;
}

/** The local date and time of an instant, to the minute: "2026-12-14 09:05". */
export function timeText(instant: string): string {
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return instant;
  const two = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(
    date.getHours(),
  )}:${two(date.getMinutes())}`;
}
