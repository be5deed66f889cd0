import { useState } from "react";
import type { LocalSessionSnapshot, NewSelectionEvent, SessionEvents } from "../bridge";
import { useBusyPhotos } from "./busyPhotos";
import { failed, NO_MESSAGE, succeeded, type StatusMessage } from "../common/statusLine";

/** What a panel changes about one photo. */
export type PhotoChange = { type: "photo_restored" } | { type: "note_changed"; note: string };

export interface PhotoEventTexts {
  /** Shown once the store took the event. */
  stored: string;
  /** Shown when the store refused it; the photo can be tried again. */
  failed: string;
}

export interface PhotoEvents {
  /** A status line for staff, empty while an event is on its way. */
  message: StatusMessage;
  /** True while an event of this photo is being stored; its button stays disabled. */
  isBusy(photoKey: string): boolean;
  append(photoKey: string, change: PhotoChange, texts: PhotoEventTexts): Promise<void>;
}

export interface PhotoEventsOptions {
  log: SessionEvents;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/**
 * The per-photo events of one workbench panel (a restore, a note): each goes
 * to the session's log, is handed on as the new snapshot once stored, and is
 * reported in one status line.
 */
export function usePhotoEvents({ log, onSessionChange }: PhotoEventsOptions): PhotoEvents {
  const busy = useBusyPhotos();
  const [message, setMessage] = useState(NO_MESSAGE);

  async function append(photoKey: string, change: PhotoChange, texts: PhotoEventTexts) {
    busy.mark(photoKey, true);
    setMessage(NO_MESSAGE);
    const event: NewSelectionEvent = { ...change, photoKey };
    try {
      const { snapshot } = await log.record(event, { by: "staff" });
      onSessionChange(snapshot);
      setMessage(succeeded(texts.stored));
    } catch {
      setMessage(failed(texts.failed));
    }
    busy.mark(photoKey, false);
  }

  return { message, isBusy: busy.has, append };
}
