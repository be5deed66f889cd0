import { useEffect, useState, useSyncExternalStore } from "react";
import { SessionOwner, type LocalSessionSnapshot } from "../bridge";
import { CustomerEventChain, type CustomerEventStore, type RetryPause } from "./customerEventChain";

/**
 * The session the viewer shows (the shared owner's, or its own) and the chain
 * that stores the customer's events in order.
 */
export function useCustomerSession(
  initialSession: LocalSessionSnapshot,
  sharedOwner: SessionOwner | undefined,
  repository: CustomerEventStore,
  retryPause: RetryPause | undefined,
  onSessionChange: ((session: LocalSessionSnapshot) => void) | undefined,
): { session: LocalSessionSnapshot; chain: CustomerEventChain } {
  const [ownOwner] = useState(() => sharedOwner ?? new SessionOwner(initialSession));
  const owner = sharedOwner ?? ownOwner;
  const session = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  const [chain] = useState(
    () =>
      new CustomerEventChain(
        repository,
        owner.storedSequence,
        owner.accept,
        retryPause,
        owner.setWaiting,
      ),
  );

  // Without a shared owner, a session handed in is taken over unless it is older than ours.
  useEffect(() => {
    if (!sharedOwner) ownOwner.accept(initialSession);
  }, [sharedOwner, ownOwner, initialSession]);
  // Events stored elsewhere (the workbench) move the numbering on; it never goes back.
  useEffect(() => {
    chain.raiseCounter(owner.storedSequence);
  }, [chain, owner, session]);
  useEffect(() => {
    onSessionChange?.(session);
  }, [onSessionChange, session]);

  return { session, chain };
}
