// The early start: once the first photos of the order are ready, staff may hand over to the
// customer while the rest is prepared in the background.
import { useRef, useState, useSyncExternalStore } from "react";
import { earlyStartOffered, type PreviewFeed } from "../bridge";
import { SETUP_TEXT } from "./texts";

/** How following a preparation ended: the customer started early, or the preparation ended. */
export type FollowOutcome = "early" | "ended";

export interface FollowedPreparation {
  feed: PreviewFeed;
  /** The photo keys in viewing order. */
  order: readonly string[];
}

/** The preparation the screen follows, and the choice that ends following it early. */
export function useEarlyStart() {
  const [followed, setFollowed] = useState<FollowedPreparation | null>(null);
  const choose = useRef<(() => void) | null>(null);

  async function follow(feed: PreviewFeed, order: readonly string[]): Promise<FollowOutcome> {
    setFollowed({ feed, order });
    try {
      return await new Promise<FollowOutcome>((resolve) => {
        choose.current = () => resolve("early");
        void feed.ended().then(() => resolve("ended"));
      });
    } finally {
      choose.current = null;
      setFollowed(null);
    }
  }

  return { followed, follow, startEarly: () => choose.current?.() };
}

/** The offer beside the progress, shown while the first photos are ready and the rest is not. */
export function EarlyStartOffer({
  followed,
  onStart,
}: {
  followed: FollowedPreparation;
  onStart: () => void;
}) {
  const state = useSyncExternalStore(followed.feed.subscribe, followed.feed.getSnapshot);
  if (!earlyStartOffered(state, followed.order)) return null;
  return (
    <button type="button" className="secondary-button early-start-button" onClick={onStart}>
      {SETUP_TEXT.startEarly}
    </button>
  );
}
