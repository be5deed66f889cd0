// What every setup workflow runs with, and what it ends with.
import { useState } from "react";
import type { DisplayPixels, PreviewFeed, SetupServices } from "../bridge";
import type { FollowOutcome } from "./earlyStart";
import type { PackageLookup } from "./erpPackage";
import type { ReadySelection } from "./readySelection";
import { SETUP_TEXT } from "./texts";

export interface SetupContext {
  services: SetupServices;
  viewport: DisplayPixels;
  /** Shows the line of the step that is running. */
  showStatus: (text: string) => void;
  /** Shows the progress bar of the session whose previews are being made. */
  showProgress: (sessionId: string) => void;
  /**
   * Follows a preparation in the background until it ends or staff start the customer early;
   * absent, a preparation is always awaited whole.
   */
  followPreparation?: (feed: PreviewFeed, order: readonly string[]) => Promise<FollowOutcome>;
  /** Asks the ERP for a new order's package count; absent: the typed count is used as it is. */
  packageLookup?: PackageLookup;
}

/** A selection ready for customer mode, or the text of the failure that stopped it. */
export type SetupOutcome = { selection: ReadySelection } | { error: string };

/**
 * The screen's status and error lines and its busy flag. `run` holds the screen busy for one
 * workflow at a time, clears the error line as it starts and hides the progress bar when it ends.
 */
export function useSetupActivity() {
  const [status, setStatus] = useState<string>(SETUP_TEXT.waiting);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  // The session whose preparation is running, for its progress bar.
  const [progressOf, setProgressOf] = useState<string | null>(null);

  async function run(work: () => Promise<void>) {
    setBusy(true);
    setError("");
    try {
      await work();
    } finally {
      setProgressOf(null);
      setBusy(false);
    }
  }

  return { status, setStatus, busy, error, setError, progressOf, setProgressOf, run };
}
