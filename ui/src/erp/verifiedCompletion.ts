// Completing a selection with the ERP: deliver everything, prove that the
// ERP's view equals the local one, complete it there, confirm, and only then
// record the completion locally (marked delivered, never posted).

import type { LocalSessionSnapshot, SessionEvents, SessionRepository } from "../bridge";
import type { ErpClient } from "./ErpClient";
import type { SyncRunner } from "./SyncWorker";

/** At 100 events per run, the most events that may still be undelivered when completion starts. */
export const DRAIN_RUN_LIMIT = 100;

/** Resolves once a run finds nothing pending; any other outcome fails with its code. */
export async function drainSyncQueue(worker: SyncRunner): Promise<void> {
  for (let run = 0; run < DRAIN_RUN_LIMIT; run += 1) {
    const result = await worker.runOnce({ manual: true });
    if (result.code === "IDLE") return;
    if (result.code !== "SYNCED") throw new Error(result.code);
  }
  throw new Error("SYNC_QUEUE_DRAIN_LIMIT");
}

interface ComparablePhoto {
  photoKey?: unknown;
  state?: unknown;
  note?: unknown;
}

export interface ComparableSnapshot {
  totalCount: unknown;
  keptCount: unknown;
  hiddenCount: unknown;
  photos: readonly ComparablePhoto[];
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** Key, state and note of every photo, sorted by key, as one text. */
export function photoFingerprint(snapshot: ComparableSnapshot): string {
  return [...snapshot.photos]
    .sort((a, b) => text(a.photoKey).localeCompare(text(b.photoKey)))
    .map((photo) => `${text(photo.photoKey)}\u0000${text(photo.state)}\u0000${text(photo.note)}`)
    .join("\u0001");
}

// A photo whose key, state or note is not a text (a missing or null note) can
// never equal a local photo, even where the fingerprint would read it as "".
function isWellFormedPhoto(photo: ComparablePhoto): boolean {
  return (
    typeof photo.photoKey === "string" &&
    typeof photo.state === "string" &&
    typeof photo.note === "string"
  );
}

/** Counts and photo fingerprints must be equal; ids, statuses, sequences and versions are not compared. */
export function assertSnapshotsMatch(local: ComparableSnapshot, server: ComparableSnapshot): void {
  const matches =
    local.totalCount === server.totalCount &&
    local.keptCount === server.keptCount &&
    local.hiddenCount === server.hiddenCount &&
    local.photos.every(isWellFormedPhoto) &&
    server.photos.every(isWellFormedPhoto) &&
    photoFingerprint(local) === photoFingerprint(server);
  if (!matches) throw new Error("ERP_SNAPSHOT_MISMATCH");
}

export interface VerifiedCompletionInput {
  repository: Pick<SessionRepository, "loadSnapshot" | "markSynced">;
  /** The session's event log, which numbers and stores the completion. */
  log: SessionEvents;
  worker: SyncRunner;
  client: Pick<ErpClient, "fetchSession" | "complete">;
  sessionId: string;
}

export async function verifiedCompletion(
  input: VerifiedCompletionInput,
): Promise<LocalSessionSnapshot> {
  const { repository, log, worker, client, sessionId } = input;

  // Events handed to the log before are stored first, so that the drain delivers them too.
  await log.settled();
  await drainSyncQueue(worker);

  const local = await repository.loadSnapshot(sessionId);
  const before = await client.fetchSession(sessionId);
  assertSnapshotsMatch(local, before.snapshot);

  // An ERP already completed by an earlier, partly failed attempt is not asked again.
  if (before.snapshot.status !== "completed") {
    await client.complete(sessionId, before.version);
  }

  const after = await client.fetchSession(sessionId);
  assertSnapshotsMatch(local, after.snapshot);
  if (after.snapshot.status !== "completed") throw new Error("ERP_COMPLETION_NOT_CONFIRMED");

  // Stored right after the state the ERP confirmed, or not at all.
  const { event, snapshot } = await log.record(
    { type: "session_completed" },
    { by: "staff", after: local.lastSequence },
  );
  // The ERP completed the session itself; this event must never be posted.
  await repository.markSynced([event.id]);
  return snapshot;
}
