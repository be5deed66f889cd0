import { describe, expect, it, vi } from "vitest";
import { makePhotos, makeSnapshot, photoKeyFor } from "./fixtures";
import { SessionOwner } from "./sessionOwner";
import { memoryRepository, type MemoryRepository } from "../test/memoryStore";

const hide = (n: number) => ({ type: "photo_hidden" as const, photoKey: photoKeyFor(n) });
const note = (n: number, text: string) => ({
  type: "note_changed" as const,
  photoKey: photoKeyFor(n),
  note: text,
});

function setUp() {
  const session = makeSnapshot({ photos: makePhotos(5), lastSequence: 7 });
  const store = memoryRepository(session);
  const pauses: number[] = [];
  const owner = new SessionOwner(session, store, async (attempt) => {
    pauses.push(attempt);
  });
  return { store, owner, pauses };
}

function storedSummary(store: MemoryRepository) {
  return store.stored.map((event) => [event.sequence, event.type, event.photoKey]);
}

/** The store takes the next append but its answer is lost on the way back. */
function loseNextAnswer(store: MemoryRepository) {
  const append = store.appendEvent.bind(store);
  store.appendEvent = async (event) => {
    store.appendEvent = append;
    await append(event);
    throw "bridge connection closed";
  };
}

describe("SessionLog", () => {
  it("appends one event at a time, in the order handed in, with consecutive numbers", async () => {
    const { store, owner } = setUp();
    store.holdAppends = true;
    void owner.record(hide(1), { by: "customer" });
    const noted = owner.record(note(2, "闭眼"), { by: "staff" });
    await vi.waitFor(() => expect(store.heldCount).toBe(1));
    expect(store.attempts.map((event) => event.sequence)).toEqual([8]);
    await store.settleNext();
    expect(store.attempts.map((event) => event.sequence)).toEqual([8, 9]);
    await store.settleNext();
    expect((await noted).event).toMatchObject({ sequence: 9, note: "闭眼" });
    expect(storedSummary(store)).toEqual([
      [8, "photo_hidden", photoKeyFor(1)],
      [9, "note_changed", photoKeyFor(2)],
    ]);
  });

  it.each([
    ["fails once", 1],
    ["fails twice", 2],
    ["keeps failing for a while", 9],
  ])("stores every customer event, gap-free, when the store %s", async (_case, failures) => {
    const { store, owner, pauses } = setUp();
    store.failAppends = failures;
    store.failLoads = 1;
    const recorded = [
      owner.record(hide(1), { by: "customer" }),
      owner.record(hide(2), { by: "customer" }),
      owner.record({ type: "photo_restored", photoKey: photoKeyFor(1) }, { by: "customer" }),
    ];
    await Promise.all(recorded);
    expect(storedSummary(store)).toEqual([
      [8, "photo_hidden", photoKeyFor(1)],
      [9, "photo_hidden", photoKeyFor(2)],
      [10, "photo_restored", photoKeyFor(1)],
    ]);
    // One more pause for the failed read of the store's state.
    expect(pauses).toEqual(Array.from({ length: failures + 1 }, (_, index) => index + 1));
    expect(owner.getSnapshot()).toEqual(store.snapshot);
  });

  it("reports a staff event at once when neither its append nor the store's state can be read", async () => {
    const { store, owner, pauses } = setUp();
    store.failAppends = 1;
    store.failLoads = 1;
    await expect(owner.record(note(1, "a"), { by: "staff" })).rejects.toMatchObject({
      code: "DATABASE_ERROR",
    });
    expect(pauses).toEqual([]);
    await owner.record(note(1, "b"), { by: "staff" });
    expect(store.stored.map((event) => [event.sequence, event.note])).toEqual([[8, "b"]]);
  });

  it("numbers after a staff event that the store took although it was reported as failed", async () => {
    const { store, owner } = setUp();
    loseNextAnswer(store);
    store.failLoads = 1;
    await expect(owner.record(note(1, "a"), { by: "staff" })).rejects.toBe(
      "bridge connection closed",
    );
    const { event, snapshot } = await owner.record(hide(2), { by: "customer" });
    expect(event.sequence).toBe(9);
    expect(snapshot.photos[0]!.note).toBe("a");
    expect(owner.getSnapshot().photos[0]!.note).toBe("a");
  });

  it("settles once the events handed in before are stored, not waiting for later ones", async () => {
    const { store, owner } = setUp();
    store.holdAppends = true;
    void owner.record(hide(1), { by: "customer" });
    let settled = false;
    const settling = owner.settled().then(() => (settled = true));
    void owner.record(hide(2), { by: "customer" });
    await vi.waitFor(() => expect(store.heldCount).toBe(1));
    expect(settled).toBe(false);
    await store.settleNext();
    await settling;
    expect(store.stored).toHaveLength(1);
    await store.settleNext();
  });
});
