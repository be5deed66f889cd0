import { type ReactNode, StrictMode, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { heldLockSession, loadedUnderLock, onDeviceTokenSaved, setupServices } from "../bridge";
import type { BacklogDelivery, BacklogState } from "../erp";
import { BacklogStatesContext } from "../erp/backlogStates";
import { SYNC_INTERVAL_MS } from "../erp/syncInterval";
import { type ReadySelection, resumeHeldSelection, SetupScreen } from "../setup";
import {
  afterFirstPaint,
  type CustomerModeModule,
  loadBacklogDelivery,
  loadCustomerMode,
  loadOrderRecords,
  type OrderRecordsModule,
} from "./later";

/**
 * Runs `backlog` from start-up on, on the sync timer, when the network returns
 * and when staff save a device token; answers its sessions' states.
 */
function useBacklogDelivery(
  backlog: BacklogDelivery | null,
  activeSessionId?: string,
): ReadonlyMap<string, BacklogState> {
  const active = useRef(activeSessionId);
  const [states, setStates] = useState<ReadonlyMap<string, BacklogState>>(() => new Map());
  useEffect(() => {
    active.current = activeSessionId;
  }, [activeSessionId]);
  useEffect(() => {
    if (backlog === null) return undefined;
    const run = () => void backlog.runOnce(active.current);
    const unsubscribe = backlog.subscribe(() => setStates(new Map(backlog.states)));
    const stopListening = onDeviceTokenSaved(() => {
      backlog.deviceTokenSaved();
      run();
    });
    run();
    const timer = window.setInterval(run, SYNC_INTERVAL_MS);
    window.addEventListener("online", run);
    return () => {
      unsubscribe();
      stopListening();
      window.clearInterval(timer);
      window.removeEventListener("online", run);
    };
  }, [backlog]);
  return states;
}

export const HELD_LOCK_TEXT = {
  resuming: "正在恢复选片…",
  failed: "无法恢复选片，请联系工作人员",
};

type HeldLock = "none" | "resuming" | "failed";

/**
 * A page loaded again while a session's customer mode holds the window's lock (its web process
 * ended) goes straight back to that customer mode. Until it is back, and if it cannot come back,
 * no setup form shows under the lock: the window asks staff to unlock instead.
 */
function useHeldLock(onResumed: (selection: ReadySelection) => Promise<void>): HeldLock {
  // Loaded under the lock, the page waits for the answer without ever drawing the setup form.
  const [held, setHeld] = useState<HeldLock>(() => (loadedUnderLock() ? "resuming" : "none"));
  const resumed = useRef(onResumed);
  useEffect(() => {
    let shown = true;
    void (async () => {
      const sessionId = await heldLockSession();
      if (!shown) return;
      if (sessionId === null) {
        setHeld("none");
        return;
      }
      setHeld("resuming");
      try {
        const selection = await resumeHeldSelection(setupServices, sessionId);
        if (!shown) return;
        await resumed.current(selection);
        if (shown) setHeld("none");
      } catch {
        if (shown) setHeld("failed");
      }
    })();
    return () => {
      shown = false;
    };
  }, []);
  return held;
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
  const states = useBacklogDelivery(backlog, selection?.session.sessionId);
  // The order list shows where each waiting session's delivery stands.
  const withStates = (node: ReactNode) => (
    <BacklogStatesContext.Provider value={states}>{node}</BacklogStatesContext.Provider>
  );

  // Normally the chunk is long here; if not, the setup screen stays until it is.
  const handOver = async (ready: ReadySelection) => {
    const module = await loadCustomerMode();
    setCustomerMode(module);
    setSelection(ready);
  };
  const held = useHeldLock(handOver);
  const startCustomerMode = (ready: ReadySelection) => void handOver(ready).catch(() => undefined);
  const openOrders = () => void loadOrderRecords().then(setOrders, () => undefined);

  if (selection === undefined && held !== "none") {
    return (
      <main className="app-shell held-lock">
        <p className="setup-status" role="status">
          {held === "resuming" ? HELD_LOCK_TEXT.resuming : HELD_LOCK_TEXT.failed}
        </p>
      </main>
    );
  }
  if (selection === undefined || customerMode === undefined) {
    if (orders !== undefined) {
      const { OrderRecords } = orders;
      return withStates(
        <OrderRecords onBack={() => setOrders(undefined)} onReady={startCustomerMode} />,
      );
    }
    return withStates(<SetupScreen onReady={startCustomerMode} onOpenOrders={openOrders} />);
  }
  const { CustomerModeHost } = customerMode;
  return withStates(
    <CustomerModeHost
      selection={selection}
      onNextOrder={() => {
        setOrders(undefined);
        setSelection(undefined);
      }}
    />,
  );
}

export const LIVE_MARK = "kavri-live";

/** The page as it starts; the build draws the same element into index.html (firstFrame.tsx). */
export const startingApp = () => (
  <StrictMode>
    <AppRoot />
  </StrictMode>
);

/**
 * Replaces the built first frame in the root element (inert, so nothing typed into it is lost)
 * with the same screen, live, in one task: no frame shows it half replaced. Then it takes input.
 */
export function mountApp(doc: Document): void {
  const rootElement = doc.getElementById("root");
  if (!rootElement) throw new Error("KAVRI SELECT root element is missing");
  const root = createRoot(rootElement);
  flushSync(() => root.render(startingApp()));
  rootElement.removeAttribute("inert");
  // For the start-up benchmark: when the screen drawn first became the live one.
  performance.mark(LIVE_MARK);
}
