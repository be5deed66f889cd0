// Giving up the offered session: it stays in the store with its events (and those waiting are
// still delivered); only the offer to resume it ends.
import type { LocalSessionSnapshot, SetupServices } from "../bridge";
import { SETUP_TEXT } from "./texts";

/** The status line after the session was given up, or the error line when it was not. */
export async function abandonOffered(
  services: SetupServices,
  snapshot: LocalSessionSnapshot,
): Promise<{ status: string } | { error: string }> {
  try {
    await services.abandonSession(snapshot.sessionId);
    return { status: SETUP_TEXT.abandoned(snapshot.orderId) };
  } catch {
    return { error: SETUP_TEXT.abandonFailed };
  }
}
