import { describe, expect, it } from "vitest";
import { makePhotos, makeSnapshot, photoKeyFor } from "./fixtures";
import { SessionOwner, withPhotoState } from "./sessionOwner";
import { memoryRepository } from "../test/memoryStore";

describe("withPhotoState", () => {
  const session = makeSnapshot({ lastSequence: 4 });
  const key = photoKeyFor(2);

  it("hides a kept photo and moves the counts, leaving the sequence to the store", () => {
    const hidden = withPhotoState(session, key, "hidden");
    expect(hidden).toMatchObject({ keptCount: 2, hiddenCount: 1, lastSequence: 4 });
    expect(hidden.photos[1]!.state).toBe("hidden");
    expect(session.photos[1]!.state).toBe("kept");
  });

  it("leaves the session alone when the photo already has that state or is unknown", () => {
    expect(withPhotoState(session, key, "kept")).toBe(session);
    expect(withPhotoState(session, "unknown", "hidden")).toBe(session);
  });
});

describe("SessionOwner", () => {
  const handedOver = makeSnapshot({ photos: makePhotos(4), lastSequence: 2 });
  const hide = (n: number) => ({ type: "photo_hidden" as const, photoKey: photoKeyFor(n) });

  it("shows the customer's waiting events at once and staff's only once stored, and tells its readers", async () => {
    const store = memoryRepository(handedOver);
    const owner = new SessionOwner(handedOver, store);
    const seen: number[] = [];
    owner.subscribe(() => seen.push(owner.getSnapshot().keptCount));
    store.holdAppends = true;
    void owner.record(hide(1), { by: "customer" });
    void owner.record(hide(2), { by: "customer" });
    const restored = owner.record(
      { type: "photo_restored", photoKey: photoKeyFor(1) },
      { by: "staff" },
    );
    expect(owner.getSnapshot()).toMatchObject({ keptCount: 2, hiddenCount: 2, lastSequence: 2 });
    // The first is stored; the second still waits and stays shown.
    await store.settleNext();
    expect(owner.getSnapshot()).toMatchObject({
      keptCount: 2,
      lastSequence: 3,
      pendingSyncCount: 1,
    });
    await store.settleNext();
    await store.settleNext();
    await restored;
    expect(owner.getSnapshot()).toMatchObject({ keptCount: 3, lastSequence: 5 });
    // Kept 3, then 2 from the first hide on, never flickering back while the hides are stored.
    expect(seen.join("")).toMatch(/^32+3+$/);
  });

  it("never lets an older snapshot replace a newer one", async () => {
    const store = memoryRepository(handedOver);
    const owner = new SessionOwner(handedOver, store);
    await owner.record(hide(1), { by: "customer" });
    const { snapshot: newest } = await owner.record(hide(2), { by: "customer" });
    owner.accept(handedOver);
    owner.accept({ ...newest, lastSequence: 3 });
    expect(owner.getSnapshot()).toEqual(newest);
    // As new, with the delivery count changed by the sync: taken.
    owner.accept({ ...newest, pendingSyncCount: 0 });
    expect(owner.getSnapshot().pendingSyncCount).toBe(0);
  });

  it("ignores another session's snapshot and keeps its view object until something changes", () => {
    const owner = new SessionOwner(handedOver, memoryRepository(handedOver));
    const before = owner.getSnapshot();
    owner.accept({ ...handedOver, lastSequence: 9, sessionId: "another-session" });
    expect(owner.getSnapshot()).toBe(before);
  });
});
