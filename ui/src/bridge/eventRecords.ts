// Conversion of selection events between the page's form and the store's record.

import type { SelectionEventRecord, UiSelectionEvent } from "./types";

const PHOTO_EVENT_TYPES: ReadonlySet<string> = new Set([
  "photo_hidden",
  "photo_restored",
  "note_changed",
]);

export function toEventRecord(sessionId: string, event: UiSelectionEvent): SelectionEventRecord {
  const photoKey = PHOTO_EVENT_TYPES.has(event.type) ? (event.photoKey ?? null) : null;
  const payloadJson = event.type === "note_changed" ? JSON.stringify({ note: event.note }) : "{}";
  return {
    id: event.id,
    sessionId,
    sequenceNumber: event.sequence,
    eventType: event.type,
    photoKey,
    payloadJson,
    createdAt: event.at,
  };
}

export function requirePhotoKey(record: SelectionEventRecord): string {
  if (!record.photoKey) throw new Error("PHOTO_NOT_FOUND");
  return record.photoKey;
}

/** Fails with "EVENT_PAYLOAD_INVALID", "PHOTO_NOT_FOUND", "EVENT_TYPE_INVALID" or a JSON parse error. */
export function fromEventRecord(record: SelectionEventRecord): UiSelectionEvent {
  const base = { id: record.id, sequence: record.sequenceNumber, at: record.createdAt };
  switch (record.eventType) {
    case "photo_hidden":
    case "photo_restored":
      return { ...base, type: record.eventType, photoKey: requirePhotoKey(record) };
    case "note_changed": {
      const payload: unknown = JSON.parse(record.payloadJson);
      const note =
        typeof payload === "object" && payload !== null
          ? (payload as { note?: unknown }).note
          : undefined;
      if (typeof note !== "string") throw new Error("EVENT_PAYLOAD_INVALID");
      return { ...base, type: "note_changed", photoKey: requirePhotoKey(record), note };
    }
    case "session_completed":
    case "session_reopened":
      return { ...base, type: record.eventType };
    default:
      // The store accepts only the five types above, so anything else is corrupt.
      throw new Error("EVENT_TYPE_INVALID");
  }
}
