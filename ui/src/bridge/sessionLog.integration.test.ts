// @vitest-environment node
// The session's one event log against the real store behind the command-line
// bridge and against the in-memory store: hides, notes and completions handed
// in while earlier events are still on their way or being retried, with the
// store failing or losing answers in between, keep the log gap-free.

import { beforeEach, expect, it } from "vitest";
import { photoKey, photos } from "../erp/testing/fixtures";
import { describeEachStore, installStoreAsHost, type StoreUnderTest } from "../test/eachStore";
import { commandErrorCode } from "./commands";
import { SessionOwner } from "./sessionOwner";
import { SessionRepository } from "./SessionRepository";
import type { NewSelectionEvent, RecordOptions } from "./sessionLog";
import type { SelectionEventRecord } from "./types";

/** What happens to one append on its way: the store is busy, or takes it and the answer is lost. */
type Fault = "busy" | "lost";

type Step =
  | { hide: number }
  | { restore: number }
  | { note: number }
  | { complete: true; after?: number }
  /** Waits until this many appends have been answered (or failed). */
  | { untilAnswered: number };

interface Interleaving {
  name: string;
  steps: Step[];
  /** Faults by the append's place among all appends, from 1. */
  faults?: Record<number, Fault>;
  /** What the store holds in the end, in order: type and photo number. */
  stored: [string, number?][];
  /** How each recorded event ended: "stored" or the refusal's code, in the order recorded. */
  outcomes: string[];
}

const hide = (n: number): Step => ({ hide: n });
const note = (n: number): Step => ({ note: n });

const INTERLEAVINGS: Interleaving[] = [
  {
    name: "hides, notes and a completion handed in at once",
    steps: [hide(1), note(2), hide(3), note(1), { complete: true }],
    stored: [
      ["photo_hidden", 1],
      ["note_changed", 2],
      ["photo_hidden", 3],
      ["note_changed", 1],
      ["session_completed"],
    ],
    outcomes: ["stored", "stored", "stored", "stored", "stored"],
  },
  {
    name: "a note saved while a hide is being retried",
    steps: [hide(1), { untilAnswered: 1 }, note(2)],
    faults: { 1: "busy" },
    stored: [
      ["photo_hidden", 1],
      ["note_changed", 2],
    ],
    outcomes: ["stored", "stored"],
  },
  {
    name: "notes and a completion saved while several hides keep failing",
    steps: [hide(1), hide(2), { untilAnswered: 2 }, note(1), { complete: true }, hide(4)],
    faults: { 1: "busy", 2: "busy", 3: "busy", 5: "busy" },
    stored: [["photo_hidden", 1], ["photo_hidden", 2], ["note_changed", 1], ["session_completed"]],
    outcomes: ["stored", "stored", "stored", "stored", "SESSION_LOCKED"],
  },
  {
    name: "the store took a hide but its answer was lost",
    steps: [hide(1), note(1), hide(2)],
    faults: { 1: "lost" },
    stored: [
      ["photo_hidden", 1],
      ["note_changed", 1],
      ["photo_hidden", 2],
    ],
    outcomes: ["stored", "stored", "stored"],
  },
  {
    name: "the store took a note but its answer was lost",
    steps: [note(3), hide(3)],
    faults: { 1: "lost" },
    stored: [
      ["note_changed", 3],
      ["photo_hidden", 3],
    ],
    outcomes: ["stored", "stored"],
  },
  {
    name: "a note the busy store failed is reported, and later events take its number",
    steps: [hide(1), note(2), { restore: 1 }],
    faults: { 2: "busy" },
    stored: [
      ["photo_hidden", 1],
      ["photo_restored", 1],
    ],
    outcomes: ["stored", "DATABASE_ERROR", "stored"],
  },
  {
    name: "a completion confirmed for an earlier state is refused once a hide got in first",
    steps: [hide(5), { complete: true, after: 0 }, note(5)],
    stored: [
      ["photo_hidden", 5],
      ["note_changed", 5],
    ],
    outcomes: ["stored", "EVENT_SEQUENCE_GAP", "stored"],
  },
];

const PHOTO_COUNT = 5;
let run = 0;

/** The store under test with faults put into its appends, and a count of answered appends. */
function withFaults(store: StoreUnderTest, faults: Record<number, Fault>) {
  let sent = 0;
  let answered = 0;
  const waiters: { count: number; reached: () => void }[] = [];
  const answeredOne = () => {
    answered += 1;
    for (const waiter of waiters.filter((candidate) => candidate.count <= answered)) {
      waiters.splice(waiters.indexOf(waiter), 1);
      waiter.reached();
    }
  };
  const invoke = async (command: string, args: Record<string, unknown>) => {
    if (command !== "append_selection_event") return store.invoke(command, args);
    sent += 1;
    const fault = faults[sent];
    try {
      if (fault === "busy") {
        throw { code: "DATABASE_ERROR", message: "database operation failed: database is locked" };
      }
      const answer = await store.invoke(command, args);
      if (fault === "lost") throw "bridge connection closed";
      return answer;
    } finally {
      answeredOne();
    }
  };
  const untilAnswered = (count: number) =>
    count <= answered
      ? Promise.resolve()
      : new Promise<void>((reached) => waiters.push({ count, reached }));
  return { ...store, invoke, untilAnswered };
}

function eventOf(step: Step): [NewSelectionEvent, RecordOptions] | undefined {
  if ("hide" in step) return [{ type: "photo_hidden", photoKey: photoKey(step.hide) }, CUSTOMER];
  if ("restore" in step) {
    return [{ type: "photo_restored", photoKey: photoKey(step.restore) }, CUSTOMER];
  }
  if ("note" in step) {
    const key = photoKey(step.note);
    return [{ type: "note_changed", photoKey: key, note: `加修 ${step.note}` }, STAFF];
  }
  if ("complete" in step) {
    return [
      { type: "session_completed" },
      { by: "staff", ...(step.after !== undefined && { after: step.after }) },
    ];
  }
  return undefined;
}

const CUSTOMER: RecordOptions = { by: "customer" };
const STAFF: RecordOptions = { by: "staff" };

describeEachStore("the session log", (currentStore) => {
  beforeEach(() => {
    run += 1;
  });

  it.each(INTERLEAVINGS)("$name: stored in order, gap-free", async (interleaving) => {
    const store = currentStore();
    const faulty = withFaults(store, interleaving.faults ?? {});
    installStoreAsHost(faulty);
    const sessionId = `log-${run}-${Date.now()}`;
    const repository = new SessionRepository(sessionId);
    const created = await repository.createSession({
      id: sessionId,
      orderId: "KV-2026/0418 A",
      createdAt: "2026-12-14T05:00:00.000Z",
      photos: photos(PHOTO_COUNT),
    });
    const owner = new SessionOwner(
      created,
      repository,
      () => new Promise((resolve) => setTimeout(resolve, 0)),
    );

    const outcomes: Promise<string>[] = [];
    for (const step of interleaving.steps) {
      if ("untilAnswered" in step) {
        await faulty.untilAnswered(step.untilAnswered);
        continue;
      }
      const [event, options] = eventOf(step)!;
      outcomes.push(
        owner.record(event, options).then(
          () => "stored",
          (failure: unknown) => commandErrorCode(failure) || (failure as Error).message,
        ),
      );
    }
    expect(await Promise.all(outcomes)).toEqual(interleaving.outcomes);

    const records = (await store.invoke("list_pending_sync_events", {
      sessionId,
      limit: 100,
    })) as SelectionEventRecord[];
    const stored = records.map((record) => {
      const photo = photos(PHOTO_COUNT).findIndex((p) => p.photoKey === record.photoKey) + 1;
      return photo > 0 ? [record.eventType, photo] : [record.eventType];
    });
    expect(stored).toEqual(interleaving.stored);
    expect(records.map((record) => record.sequenceNumber)).toEqual(
      records.map((_, index) => index + 1),
    );
    for (const record of records.filter((r) => r.eventType === "note_changed")) {
      const photo = photos(PHOTO_COUNT).findIndex((p) => p.photoKey === record.photoKey) + 1;
      expect(JSON.parse(record.payloadJson)).toEqual({ note: `加修 ${photo}` });
    }
    // Nothing waits any more, and the owner shows the store's own snapshot.
    const final = await repository.loadSnapshot(sessionId);
    expect(final.lastSequence).toBe(records.length);
    expect(owner.getSnapshot()).toEqual({
      ...final,
      pendingSyncCount: owner.getSnapshot().pendingSyncCount,
    });
  });
});
