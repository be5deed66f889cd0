import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { latestSession, loadDeviceToken, readErpConnections, SessionRepository } from "../bridge";
import { BacklogDelivery, conflictReportExporter, SYNC_INTERVAL_MS } from "../erp";
import { type ReadySelection, SetupScreen } from "../setup";
import { CustomerModeHost } from "./CustomerModeHost";
import { OrderRecords } from "./OrderRecords";

/** Delivery of the sessions that were given up, from the store and the ERP connection memory. */
export function createBacklogDelivery(): BacklogDelivery {
  return new BacklogDelivery({
    connections: readErpConnections,
    latestResumable: latestSession,
    // The listing and marking commands name their session; the bound id is never used.
    repository: new SessionRepository(""),
    deviceToken: loadDeviceToken,
    exporter: conflictReportExporter,
  });
}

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
  const [backlog] = useState(() =>
    givenBacklog === undefined ? createBacklogDelivery() : givenBacklog,
  );
  const [ordersOpen, setOrdersOpen] = useState(false);
  useBacklogDelivery(backlog, selection?.session.sessionId);
  if (selection === undefined && ordersOpen) {
    return <OrderRecords onBack={() => setOrdersOpen(false)} onReady={setSelection} />;
  }
  if (selection === undefined) {
    return <SetupScreen onReady={setSelection} onOpenOrders={() => setOrdersOpen(true)} />;
  }
  return (
    <CustomerModeHost
      selection={selection}
      onNextOrder={() => {
        setOrdersOpen(false);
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
