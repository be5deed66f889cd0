import { describe, expect, it } from "vitest";
import { fromEventRecord, toEventRecord } from "./eventRecords";
import type { SelectionEventRecord, UiSelectionEvent } from "./types";

const KEY = "a".repeat(64);
const SESSION = "session-1";
const AT = "2026-04-18T09:30:00.123Z";

describe("toEventRecord", () => {
  it.each<[string, UiSelectionEvent, Partial<SelectionEventRecord>]>([
    [
      "hide keeps the photo key and sends an empty payload",
      { id: "e1", sequence: 1, type: "photo_hidden", photoKey: KEY, at: AT },
      { eventType: "photo_hidden", photoKey: KEY, payloadJson: "{}" },
    ],
    [
      "restore keeps the photo key",
      { id: "e1", sequence: 1, type: "photo_restored", photoKey: KEY, at: AT },
      { eventType: "photo_restored", photoKey: KEY, payloadJson: "{}" },
    ],
    [
      "note is written as compact JSON with escaping",
      { id: "e1", sequence: 1, type: "note_changed", photoKey: KEY, note: '去"反光"\n', at: AT },
      { photoKey: KEY, payloadJson: '{"note":"去\\"反光\\"\\n"}' },
    ],
    [
      "an empty note is still a note",
      { id: "e1", sequence: 1, type: "note_changed", photoKey: KEY, note: "", at: AT },
      { payloadJson: '{"note":""}' },
    ],
    [
      "a session event drops a stray photo key",
      { id: "e1", sequence: 1, type: "session_completed", photoKey: KEY, at: AT },
      { eventType: "session_completed", photoKey: null, payloadJson: "{}" },
    ],
    [
      "reopening names no photo",
      { id: "e1", sequence: 1, type: "session_reopened", at: AT },
      { photoKey: null, payloadJson: "{}" },
    ],
  ])("%s", (_, event, expected) => {
    const record = toEventRecord(SESSION, { ...event, sequence: 7 });
    expect(record).toMatchObject({
      id: "e1",
      sessionId: SESSION,
      sequenceNumber: 7,
      createdAt: AT,
    });
    expect(record).toMatchObject(expected);
  });
});

function record(overrides: Partial<SelectionEventRecord>): SelectionEventRecord {
  return {
    id: "e9",
    sessionId: SESSION,
    sequenceNumber: 4,
    eventType: "photo_hidden",
    photoKey: KEY,
    payloadJson: "{}",
    createdAt: AT,
    ...overrides,
  };
}

describe("fromEventRecord", () => {
  const base = { id: "e9", sequence: 4, at: AT };

  it.each<[string, Partial<SelectionEventRecord>, UiSelectionEvent]>([
    ["hide", {}, { ...base, type: "photo_hidden", photoKey: KEY }],
    [
      "restore",
      { eventType: "photo_restored" },
      { ...base, type: "photo_restored", photoKey: KEY },
    ],
    [
      "note, ignoring extra payload members",
      { eventType: "note_changed", payloadJson: '{"note":"修眼镜","by":"x"}' },
      { ...base, type: "note_changed", photoKey: KEY, note: "修眼镜" },
    ],
    [
      "empty note",
      { eventType: "note_changed", payloadJson: '{"note":""}' },
      { ...base, type: "note_changed", photoKey: KEY, note: "" },
    ],
    [
      "completion ignores photo key and payload",
      { eventType: "session_completed", payloadJson: '{"x":1}' },
      { ...base, type: "session_completed" },
    ],
    [
      "reopening",
      { eventType: "session_reopened", photoKey: null },
      { ...base, type: "session_reopened" },
    ],
  ])("maps %s", (_, overrides, expected) => {
    expect(fromEventRecord(record(overrides))).toEqual(expected);
  });

  it.each<[string, Partial<SelectionEventRecord>, string | RegExp]>([
    ["hide with an empty key", { photoKey: "" }, "PHOTO_NOT_FOUND"],
    ["hide with a null key", { photoKey: null }, "PHOTO_NOT_FOUND"],
    [
      "restore without a key",
      { eventType: "photo_restored", photoKey: undefined },
      "PHOTO_NOT_FOUND",
    ],
    [
      "note payload without a note",
      { eventType: "note_changed", payloadJson: "{}" },
      "EVENT_PAYLOAD_INVALID",
    ],
    [
      "note that is a number",
      { eventType: "note_changed", payloadJson: '{"note":3}' },
      "EVENT_PAYLOAD_INVALID",
    ],
    [
      "note payload that is null",
      { eventType: "note_changed", payloadJson: "null" },
      "EVENT_PAYLOAD_INVALID",
    ],
    [
      "note without a key",
      { eventType: "note_changed", payloadJson: '{"note":"a"}', photoKey: null },
      "PHOTO_NOT_FOUND",
    ],
    ["note payload that is not JSON", { eventType: "note_changed", payloadJson: "{note" }, /JSON/],
    ["an unknown type", { eventType: "photo_rotated" }, "EVENT_TYPE_INVALID"],
  ])("refuses %s", (_, overrides, error) => {
    expect(() => fromEventRecord(record(overrides))).toThrow(error);
  });

  it("round-trips every event type", () => {
    const events: UiSelectionEvent[] = [
      { id: "1", sequence: 1, type: "photo_hidden", photoKey: KEY, at: AT },
      { id: "2", sequence: 2, type: "photo_restored", photoKey: KEY, at: AT },
      { id: "3", sequence: 3, type: "note_changed", photoKey: KEY, note: 'a,b\r\n"c"', at: AT },
      { id: "4", sequence: 4, type: "session_completed", at: AT },
      { id: "5", sequence: 5, type: "session_reopened", at: AT },
    ];
    for (const event of events)
      expect(fromEventRecord(toEventRecord(SESSION, event))).toEqual(event);
  });
});
