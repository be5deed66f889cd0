import { type ButtonHTMLAttributes, useEffect, useState } from "react";
import { failed, NO_MESSAGE, StatusLine, succeeded } from "../common/statusLine";
import type { OrderSummary } from "./orderSource";
import { countsText, erpText, ORDER_TEXT, statusText, timeText } from "./orderTexts";

export interface OrderActions {
  listOrders: () => Promise<OrderSummary[]>;
  /** Writes the order's CSV and TXT again; false when staff cancelled the dialog. */
  exportAgain: (order: OrderSummary) => Promise<boolean>;
  /** Opens an unfinished order in customer mode; resolves with the reason when it cannot. */
  resume: (order: OrderSummary) => Promise<string | undefined>;
  /** Reopens a completed order, then opens it as `resume` does. */
  reopen: (order: OrderSummary) => Promise<string | undefined>;
}

export interface OrderListProps {
  actions: OrderActions;
  onBack: () => void;
}

/** "订单记录": the last 30 days' orders, each with what staff can still do with it. */
export function OrderList({ actions, onBack }: OrderListProps) {
  const [orders, setOrders] = useState<OrderSummary[] | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [message, setMessage] = useState(NO_MESSAGE);
  const [reportOf, setReportOf] = useState<string | null>(null);

  useEffect(() => {
    let shown = true;
    actions.listOrders().then(
      (listed) => shown && setOrders(listed),
      () => shown && setLoadFailed(true),
    );
    return () => {
      shown = false;
    };
  }, [actions]);

  async function run(order: OrderSummary, work: () => Promise<void>) {
    setBusy(order.sessionId);
    setMessage(NO_MESSAGE);
    await work();
    setBusy(null);
  }

  const exportAgain = (order: OrderSummary) =>
    run(order, async () => {
      try {
        if (await actions.exportAgain(order)) setMessage(succeeded(ORDER_TEXT.exported));
      } catch {
        setMessage(failed(ORDER_TEXT.exportFailed));
      }
    });

  const open = (order: OrderSummary, how: "resume" | "reopen") =>
    run(order, async () => {
      const refusal = await actions[how](order);
      if (refusal !== undefined) setMessage(failed(refusal));
    });

  return (
    <section className="order-list" aria-label={ORDER_TEXT.title}>
      <div className="panel-title-row">
        <div>
          <h2>{ORDER_TEXT.title}</h2>
          <p>{ORDER_TEXT.subtitle}</p>
        </div>
        <button type="button" className="secondary-button" onClick={onBack}>
          {ORDER_TEXT.back}
        </button>
      </div>
      {orders === null && !loadFailed && <p className="order-list-note">{ORDER_TEXT.loading}</p>}
      {loadFailed && <p className="order-list-note is-error">{ORDER_TEXT.loadFailed}</p>}
      {orders?.length === 0 && <p className="order-list-note">{ORDER_TEXT.empty}</p>}
      {orders !== null && orders.length > 0 && (
        <table>
          <thead>
            <tr>
              {ORDER_TEXT.columns.map((column, index) => (
                <th key={index}>{column}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {orders.map((order) => (
              <tr key={order.sessionId}>
                <td>{order.orderId}</td>
                <td>{timeText(order.updatedAt)}</td>
                <td>{countsText(order)}</td>
                <td>{statusText(order)}</td>
                <td>{erpText(order)}</td>
                <td className="order-actions">
                  <OrderRowActions
                    order={order}
                    disabled={busy !== null}
                    reportShown={reportOf === order.sessionId}
                    onExport={() => void exportAgain(order)}
                    onResume={() => void open(order, "resume")}
                    onReopen={() => void open(order, "reopen")}
                    onReport={() =>
                      setReportOf((shown) => (shown === order.sessionId ? null : order.sessionId))
                    }
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <StatusLine message={message} />
    </section>
  );
}

interface OrderRowActionsProps {
  order: OrderSummary;
  disabled: boolean;
  reportShown: boolean;
  onExport: () => void;
  onResume: () => void;
  onReopen: () => void;
  onReport: () => void;
}

function OrderRowActions(props: OrderRowActionsProps) {
  const { order, disabled, reportShown } = props;
  const action = (
    text: string,
    onClick: () => void,
    extra: ButtonHTMLAttributes<HTMLButtonElement>,
  ) => (
    <button type="button" aria-label={`${text} ${order.orderId}`} onClick={onClick} {...extra}>
      {text}
    </button>
  );
  return (
    <>
      {action(ORDER_TEXT.exportAgain, props.onExport, { disabled })}
      {order.conflictReport &&
        action(ORDER_TEXT.conflictReport, props.onReport, { "aria-expanded": reportShown })}
      {order.orderStatus === "in_progress" &&
        action(ORDER_TEXT.resume, props.onResume, { disabled })}
      {order.orderStatus === "completed" && action(ORDER_TEXT.reopen, props.onReopen, { disabled })}
      {reportShown && order.conflictReport && (
        <p className="conflict-report-paths">
          本机：{order.conflictReport.localPath}
          <br />
          ERP：{order.conflictReport.serverPath}
        </p>
      )}
    </>
  );
}
