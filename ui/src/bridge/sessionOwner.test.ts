import { describe, expect, it } from "vitest";
import { makePhotos, makeSnapshot, photoKeyFor } from "./fixtures";
import { SessionOwner, withPhotoState } from "./sessionOwner";
import type { UiSelectionEvent } from "./types";

describe("withPhotoState", () => {
  const session = makeSnapshot({ lastSequence: 4 });
  const key = photoKeyFor(2);

  it("hides a kept photo and moves the counts and the sequence", () => {
    const hidden = withPhotoState(session, key, "hidden", 5);
    expect(hidden).toMatchObject({ keptCount: 2, hiddenCount: 1, lastSequence: 5 });
    expect(hidden.photos[1]!.state).toBe("hidden");
    expect(session.photos[1]!.state).toBe("kept");
  });

  it("leaves the session alone when the photo already has that state or is unknown", () => {
    expect(withPhotoState(session, key, "kept", 5)).toBe(session);
    expect(withPhotoState(session, "unknown", "hidden", 5)).toBe(session);
  });
});

describe("SessionOwner", () => {
  const handedOver = makeSnapshot({ photos: makePhotos(4), lastSequence: 2 });
  const hideEvent = (n: number, sequence: number): UiSelectionEvent => ({
    id: `event-${sequence}`,
    sequence,
    type: "photo_hidden",
    photoKey: photoKeyFor(n),
    at: "2026-12-14T05:00:00.000Z",
  });
  const storedWith = (hidden: number[], lastSequence: number, pendingSyncCount = 0) => {
    const photos = makePhotos(4).map((photo) =>
      hidden.includes(photo.sequenceNumber) ? { ...photo, state: "hidden" as const } : photo,
    );
    return makeSnapshot({ photos, lastSequence, pendingSyncCount });
  };

  it("shows the store's snapshot with the waiting events on top, and tells its readers", () => {
    const owner = new SessionOwner(handedOver);
    const seen: number[] = [];
    owner.subscribe(() => seen.push(owner.getSnapshot().keptCount));
    owner.setWaiting([hideEvent(1, 3), hideEvent(2, 4)]);
    expect(owner.getSnapshot()).toMatchObject({ keptCount: 2, hiddenCount: 2, lastSequence: 4 });
    // The first is stored; the second still waits and stays shown.
    owner.accept(storedWith([1], 3, 1));
    owner.setWaiting([hideEvent(2, 4)]);
    expect(owner.getSnapshot()).toMatchObject({
      keptCount: 2,
      lastSequence: 4,
      pendingSyncCount: 1,
    });
    expect(owner.storedSequence).toBe(3);
    expect(seen).toEqual([2, 2, 2]);
  });

  it("never lets an older snapshot replace a newer one", () => {
    const owner = new SessionOwner(handedOver);
    owner.accept(storedWith([1, 2], 4, 2));
    owner.accept(handedOver);
    owner.accept(storedWith([1], 3, 1));
    expect(owner.getSnapshot()).toMatchObject({ keptCount: 2, lastSequence: 4 });
    // As new, with the delivery count changed by the sync: taken.
    owner.accept(storedWith([1, 2], 4, 0));
    expect(owner.getSnapshot().pendingSyncCount).toBe(0);
  });

  it("ignores another session's snapshot and keeps its view object until something changes", () => {
    const owner = new SessionOwner(handedOver);
    const before = owner.getSnapshot();
    owner.accept({ ...storedWith([1], 9), sessionId: "another-session" });
    expect(owner.getSnapshot()).toBe(before);
  });
});
