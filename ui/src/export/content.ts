// The two export files' contents, built from the session as it stands.

import type { LocalSessionSnapshot, SnapshotPhoto } from "../bridge";

const BYTE_ORDER_MARK = "\uFEFF";
const CSV_HEADER = "sequence,filename,state,note";
const CRLF = "\r\n";

/** Kept photos by sequence number; equal numbers keep their snapshot order. */
export function keptRows(session: LocalSessionSnapshot): SnapshotPhoto[] {
  return session.photos
    .filter((photo) => photo.state === "kept")
    .sort((a, b) => a.sequenceNumber - b.sequenceNumber);
}

/** RFC 4180 quoting, only where a quote, comma or line break needs it. */
export function csvField(value: string): string {
  return /["\r\n,]/.test(value) ? `"${value.replaceAll('"', '""')}"` : value;
}

export function buildSelectionCsv(session: LocalSessionSnapshot): string {
  const lines = keptRows(session).map((photo) =>
    [
      String(photo.sequenceNumber),
      csvField(photo.displayName),
      "kept",
      csvField(photo.note ?? ""),
    ].join(","),
  );
  return BYTE_ORDER_MARK + [CSV_HEADER, ...lines].map((line) => line + CRLF).join("");
}

export function buildSelectionText(session: LocalSessionSnapshot): string {
  return keptRows(session)
    .map((photo) => `${photo.displayName}\n`)
    .join("");
}

/** Replaces the characters that file systems refuse in names with "-". */
export function sanitiseFileStem(orderId: string): string {
  return orderId.replace(/[\\/:*?"<>|]/g, "-");
}
