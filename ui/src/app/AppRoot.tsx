import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { onDeviceTokenSaved } from "../bridge";
import type { BacklogDelivery, BacklogState } from "../erp";
import { BacklogStatesContext } from "../erp/backlogStates";
import { SYNC_INTERVAL_MS } from "../erp/syncInterval";
import { type ReadySelection, SetupScreen } from "../setup";
import {
  afterFirstPaint,
  type CustomerModeModule,
  loadBacklogDelivery,
  loadCustomerMode,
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
  const states = useBacklogDelivery(backlog, selection?.session.sessionId);

  // Normally the chunk is long here; if not, the setup screen stays until it is.
  const handOver = (ready: ReadySelection) =>
    void loadCustomerMode().then((module) => {
      setCustomerMode(module);
      setSelection(ready);
    });

  const CustomerModeHost = customerMode?.CustomerModeHost;
  return (
    <BacklogStatesContext.Provider value={states}>
      {selection === undefined || CustomerModeHost === undefined ? (
        <SetupScreen onReady={handOver} />
      ) : (
        <CustomerModeHost selection={selection} onNextOrder={() => setSelection(undefined)} />
      )}
    </BacklogStatesContext.Provider>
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
