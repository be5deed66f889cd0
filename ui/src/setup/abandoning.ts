// Giving up the offered session: it stays in the store with its events (and those waiting are
// still delivered); only the offer to resume it ends. A customer may be left alone at this
// screen (after a crash), so it takes the administrator password.
import { useState } from "react";
import { passwordRefusal } from "../adminPassword";
import type { LocalSessionSnapshot, SetupServices } from "../bridge";
import { SETUP_TEXT } from "./texts";

/** The status line after the session was given up, or the error line when it was not. */
export async function abandonOffered(
  services: SetupServices,
  snapshot: LocalSessionSnapshot,
  password: string,
): Promise<{ status: string } | { error: string }> {
  const refusal = await passwordRefusal(services.verifyPassword, password);
  if (refusal !== undefined) return { error: refusal };
  try {
    await services.abandonSession(snapshot.sessionId);
    return { status: SETUP_TEXT.abandoned(snapshot.orderId) };
  } catch {
    return { error: SETUP_TEXT.abandonFailed };
  }
}

/** The confirmation on the resume card: its consequences shown, and the password it takes. */
export function useAbandonConfirmation() {
  const [confirming, setConfirming] = useState(false);
  const [password, setPassword] = useState("");
  return {
    confirming,
    password,
    setPassword,
    start: () => setConfirming(true),
    /** Ends the confirmation (kept, or given up); the typed password goes with it. */
    end() {
      setConfirming(false);
      setPassword("");
    },
  };
}
