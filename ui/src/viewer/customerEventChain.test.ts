import { describe, expect, it, vi } from "vitest";
import type { LocalSessionSnapshot } from "../bridge";
import { makePhotos, makeSnapshot, photoKeyFor } from "../bridge/fixtures";
import { CustomerEventChain } from "./customerEventChain";
import { memoryRepository, type MemoryRepository } from "../test/memoryStore";

function setUp(snapshot = makeSnapshot({ photos: makePhotos(5), lastSequence: 7 })) {
  const store = memoryRepository(snapshot);
  const seen: LocalSessionSnapshot[] = [];
  const pauses: number[] = [];
  const chain = new CustomerEventChain(
    store,
    snapshot.lastSequence,
    (stored) => seen.push(stored),
    async (attempt) => {
      pauses.push(attempt);
    },
  );
  return { store, seen, pauses, chain };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function storedSummary(store: MemoryRepository) {
  return store.stored.map((event) => [event.sequence, event.type, event.photoKey]);
}

describe("CustomerEventChain", () => {
  it("appends one event at a time, in the order made, with consecutive numbers", async () => {
    const { store, chain, seen } = setUp();
    store.holdAppends = true;
    chain.record("photo_hidden", photoKeyFor(1));
    chain.record("photo_hidden", photoKeyFor(2));
    await settled();
    expect(store.attempts.map((event) => event.sequence)).toEqual([8]);
    await store.settleNext();
    expect(store.attempts.map((event) => event.sequence)).toEqual([8, 9]);
    await store.settleNext();
    expect(storedSummary(store)).toEqual([
      [8, "photo_hidden", photoKeyFor(1)],
      [9, "photo_hidden", photoKeyFor(2)],
    ]);
    expect(seen.map((snapshot) => snapshot.lastSequence)).toEqual([8, 9]);
    expect(chain.lastSequence).toBe(9);
  });

  it.each([
    ["fails once", 1],
    ["fails twice", 2],
    ["keeps failing for a while", 9],
  ])("stores every queued event, gap-free, when the store %s", async (_case, failures) => {
    const { store, chain, pauses, seen } = setUp();
    store.failAppends = failures;
    chain.record("photo_hidden", photoKeyFor(1));
    chain.record("photo_hidden", photoKeyFor(2));
    chain.record("photo_restored", photoKeyFor(1));
    await vi.waitFor(() => expect(store.stored).toHaveLength(3));
    expect(storedSummary(store)).toEqual([
      [8, "photo_hidden", photoKeyFor(1)],
      [9, "photo_hidden", photoKeyFor(2)],
      [10, "photo_restored", photoKeyFor(1)],
    ]);
    expect(pauses).toEqual(Array.from({ length: failures }, (_, index) => index + 1));
    expect(seen.at(-1)).toEqual(store.snapshot);
    expect(chain.lastSequence).toBe(10);
  });

  it("renumbers events made while the store is failing from the store's last sequence", async () => {
    const { store, chain } = setUp();
    store.failAppends = 3;
    store.failLoads = 1;
    chain.record("photo_hidden", photoKeyFor(1));
    await settled();
    // Numbers taken before recovery run ahead of the store; they are given new ones.
    chain.record("photo_hidden", photoKeyFor(2));
    chain.record("photo_hidden", photoKeyFor(3));
    await vi.waitFor(() => expect(store.stored).toHaveLength(3));
    expect(store.stored.map((event) => event.sequence)).toEqual([8, 9, 10]);
    expect(store.snapshot.hiddenCount).toBe(3);
  });

  it("drops a hide that the store already shows, and only that one", async () => {
    const { store, chain, seen } = setUp();
    // The first answer is lost although the store took the event.
    const append = store.appendEvent.bind(store);
    let lost = false;
    store.appendEvent = async (event) => {
      const snapshot = await append(event);
      if (lost) return snapshot;
      lost = true;
      throw "bridge connection closed";
    };
    chain.record("photo_hidden", photoKeyFor(1));
    chain.record("photo_hidden", photoKeyFor(2));
    await vi.waitFor(() => expect(store.stored).toHaveLength(2));
    await settled();
    expect(storedSummary(store)).toEqual([
      [8, "photo_hidden", photoKeyFor(1)],
      [9, "photo_hidden", photoKeyFor(2)],
    ]);
    expect(seen.at(-1)?.lastSequence).toBe(9);
  });

  it("gives the store's snapshot back when it shows every queued event already", async () => {
    const { store, chain, seen } = setUp();
    const append = store.appendEvent.bind(store);
    store.appendEvent = async (event) => {
      await append(event);
      store.appendEvent = append;
      throw "bridge connection closed";
    };
    chain.record("photo_hidden", photoKeyFor(4));
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toEqual(store.snapshot);
    expect(store.attempts).toHaveLength(1);
  });

  it("stops retrying once the session is completed, and hands back the store's snapshot", async () => {
    const { store, chain, seen } = setUp(
      makeSnapshot({ photos: makePhotos(3), status: "completed", lastSequence: 7 }),
    );
    chain.record("photo_hidden", photoKeyFor(1));
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]!.status).toBe("completed");
    expect(store.attempts).toHaveLength(1);
    expect(store.stored).toEqual([]);
  });

  it("never numbers below a sequence seen elsewhere", async () => {
    const { store, chain } = setUp();
    store.store.seed({ ...store.snapshot, lastSequence: 12 });
    chain.raiseCounter(12);
    chain.raiseCounter(3);
    chain.record("photo_hidden", photoKeyFor(1));
    await vi.waitFor(() => expect(store.stored).toHaveLength(1));
    expect(store.stored[0]!.sequence).toBe(13);
  });
});
