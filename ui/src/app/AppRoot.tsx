import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  describeDeviceTokens,
  erpTokenAddress,
  latestSession,
  listWaitingSessions,
  loadDeviceToken,
  onDeviceTokenSaved,
  SessionRepository,
} from "../bridge";
import {
  BacklogDelivery,
  type BacklogState,
  BacklogStatesContext,
  conflictReportExporter,
  SYNC_INTERVAL_MS,
} from "../erp";
import { type ReadySelection, SetupScreen } from "../setup";
import { CustomerModeHost } from "./CustomerModeHost";

/** Delivery of every waiting session nobody works on, as the store lists them. */
export function createBacklogDelivery(): BacklogDelivery {
  return new BacklogDelivery({
    waitingSessions: listWaitingSessions,
    latestResumable: latestSession,
    tokenAddresses: async () =>
      new Set((await describeDeviceTokens()).flatMap((token) => token.erpBaseUrl ?? [])),
    addressOf: erpTokenAddress,
    // The listing and marking commands name their session; the bound id is never used.
    repository: new SessionRepository(""),
    deviceToken: loadDeviceToken,
    exporter: conflictReportExporter,
  });
}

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
  const [backlog] = useState(() =>
    givenBacklog === undefined ? createBacklogDelivery() : givenBacklog,
  );
  const states = useBacklogDelivery(backlog, selection?.session.sessionId);
  return (
    <BacklogStatesContext.Provider value={states}>
      {selection === undefined ? (
        <SetupScreen onReady={setSelection} />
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
