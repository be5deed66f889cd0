// Small builders shared by the ERP tests.

import type { NewLocalPhoto, UiSelectionEvent } from "../../bridge";

export const photoKey = (n: number): string => n.toString(16).padStart(64, "0");

export function photos(count: number): NewLocalPhoto[] {
  return Array.from({ length: count }, (_, index) => ({
    photoKey: photoKey(index + 1),
    sequenceNumber: index + 1,
    displayName: `IMG_${String(index + 1).padStart(4, "0")}.jpg`,
  }));
}

/** Event `sequence` of a session: photo 1 hidden, restored, hidden … so any count is valid. */
export function toggleEvent(sequence: number, idPrefix = "event"): UiSelectionEvent {
  return {
    id: `${idPrefix}-${sequence}`,
    sequence,
    type: sequence % 2 === 1 ? "photo_hidden" : "photo_restored",
    photoKey: photoKey(1),
    at: new Date(Date.UTC(2026, 11, 14, 5, 0, 0, sequence)).toISOString(),
  };
}
