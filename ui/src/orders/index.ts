export { OrderList, type OrderActions, type OrderListProps } from "./OrderList";
export { listRecentOrders, type OrderSummary } from "./orderSource";
export { ORDER_TEXT } from "./orderTexts";
