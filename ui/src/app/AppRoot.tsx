import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import type { BacklogDelivery } from "../erp";
import { SYNC_INTERVAL_MS } from "../erp/syncInterval";
import { type ReadySelection, SetupScreen } from "../setup";
import {
  afterFirstPaint,
  type CustomerModeModule,
  loadBacklogDelivery,
  loadCustomerMode,
  loadOrderRecords,
  type OrderRecordsModule,
} from "./later";

/** Runs `backlog` from start-up on, on the sync timer and when the network returns. */
function useBacklogDelivery(backlog: BacklogDelivery | null, activeSessionId?: string): void {
  const active = useRef(activeSessionId);
  useEffect(() => {
    active.current = activeSessionId;
  }, [activeSessionId]);
  useEffect(() => {
    if (backlog === null) return undefined;
    const run = () => void backlog.runOnce(active.current);
    run();
    const timer = window.setInterval(run, SYNC_INTERVAL_MS);
    window.addEventListener("online", run);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("online", run);
    };
  }, [backlog]);
}

export interface AppRootProps {
  /** Delivery of given-up sessions; `null` turns it off (in tests). */
  backlog?: BacklogDelivery | null;
}

/**
 * The setup screen until a selection is ready, then customer mode, until staff
 * start the next order after a completed one: then a fresh, empty setup screen.
 */
export function AppRoot({ backlog: givenBacklog }: AppRootProps = {}) {
  const [selection, setSelection] = useState<ReadySelection>();
  const [customerMode, setCustomerMode] = useState<CustomerModeModule>();
  const [backlog, setBacklog] = useState<BacklogDelivery | null>(givenBacklog ?? null);
  useEffect(
    () =>
      afterFirstPaint(() => {
        loadCustomerMode().then(setCustomerMode, () => undefined);
        if (givenBacklog === undefined) loadBacklogDelivery().then(setBacklog, () => undefined);
      }),
    [givenBacklog],
  );
  // "订单记录", a chunk of its own fetched when staff open it.
  const [orders, setOrders] = useState<OrderRecordsModule>();
  useBacklogDelivery(backlog, selection?.session.sessionId);

  // Normally the chunk is long here; if not, the setup screen stays until it is.
  const handOver = (ready: ReadySelection) =>
    void loadCustomerMode().then((module) => {
      setCustomerMode(module);
      setSelection(ready);
    });
  const openOrders = () => void loadOrderRecords().then(setOrders, () => undefined);

  if (selection === undefined || customerMode === undefined) {
    if (orders !== undefined) {
      const { OrderRecords } = orders;
      return <OrderRecords onBack={() => setOrders(undefined)} onReady={handOver} />;
    }
    return <SetupScreen onReady={handOver} onOpenOrders={openOrders} />;
  }
  const { CustomerModeHost } = customerMode;
  return (
    <CustomerModeHost
      selection={selection}
      onNextOrder={() => {
        setOrders(undefined);
        setSelection(undefined);
      }}
    />
  );
}

export function mountApp(doc: Document): void {
  const rootElement = doc.getElementById("root");
  if (!rootElement) throw new Error("KAVRI SELECT root element is missing");
  createRoot(rootElement).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
