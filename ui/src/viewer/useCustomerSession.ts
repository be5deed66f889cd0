import { useEffect, useState, useSyncExternalStore } from "react";
import {
  SessionOwner,
  type EventStore,
  type LocalSessionSnapshot,
  type RetryPause,
} from "../bridge";

export type CustomerEventType = "photo_hidden" | "photo_restored";

/**
 * The session the viewer shows (the shared owner's, or its own) and the way
 * the customer's hides and restores reach the session's log, which numbers
 * and stores them in the end.
 */
export function useCustomerSession(
  initialSession: LocalSessionSnapshot,
  sharedOwner: SessionOwner | undefined,
  repository: EventStore,
  retryPause: RetryPause | undefined,
  onSessionChange: ((session: LocalSessionSnapshot) => void) | undefined,
): {
  session: LocalSessionSnapshot;
  record: (type: CustomerEventType, photoKey: string) => void;
} {
  const [ownOwner] = useState(
    () => sharedOwner ?? new SessionOwner(initialSession, repository, retryPause),
  );
  const owner = sharedOwner ?? ownOwner;
  const session = useSyncExternalStore(owner.subscribe, owner.getSnapshot);

  // Without a shared owner, a session handed in is taken over unless it is older than ours.
  useEffect(() => {
    if (!sharedOwner) ownOwner.accept(initialSession);
  }, [sharedOwner, ownOwner, initialSession]);
  useEffect(() => {
    onSessionChange?.(session);
  }, [onSessionChange, session]);

  const record = (type: CustomerEventType, photoKey: string) =>
    void owner.record({ type, photoKey }, { by: "customer" }).catch(() => undefined);
  return { session, record };
}
