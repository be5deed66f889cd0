// Remembers the photo the customer last looked at in each session, so that a
// resumed selection opens where the customer was.

import { sessionMemory } from "./sessionMemory";

export const VIEWER_POSITIONS_KEY = "kavri-select.session-viewer-positions";

const PHOTO_KEY_PATTERN = /^[0-9a-f]{64}$/;
const isPhotoKey = (value: unknown): value is string =>
  typeof value === "string" && PHOTO_KEY_PATTERN.test(value);

const viewerPositions = sessionMemory(VIEWER_POSITIONS_KEY, isPhotoKey);

export function saveViewerPosition(sessionId: string, photoKey: string): void {
  if (isPhotoKey(photoKey)) viewerPositions.set(sessionId, photoKey);
}

export function loadViewerPosition(sessionId: string): string | undefined {
  return viewerPositions.get(sessionId);
}
