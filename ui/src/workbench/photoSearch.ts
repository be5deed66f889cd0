import type { SnapshotPhoto } from "../bridge";

/**
 * The search of the notes and hidden panels: the trimmed query, in lower case,
 * found in the display name, the sequence number as written, or the note.
 * "0042" therefore finds photo 42 only through its name or note.
 */
export function matchesPhotoQuery(photo: SnapshotPhoto, searchText: string): boolean {
  const query = searchText.trim().toLocaleLowerCase();
  if (query === "") return true;
  return [photo.displayName, String(photo.sequenceNumber), photo.note].some((text) =>
    text.toLocaleLowerCase().includes(query),
  );
}
