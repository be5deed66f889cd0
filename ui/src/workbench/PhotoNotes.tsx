import { useEffect, useState, type KeyboardEvent } from "react";
import type { LocalSessionSnapshot, SessionEvents, SnapshotPhoto } from "../bridge";
import { usePhotoEvents } from "./photoEvents";
import { matchesPhotoQuery } from "./photoSearch";
import { PhotoThumb } from "./photoThumbs";
import { ReadOnlyReason } from "./readOnly";
import { StatusLine } from "../common/statusLine";

export interface PhotoNotesProps {
  session: LocalSessionSnapshot;
  /** The session's event log; the panels hand it their events without a number. */
  log: SessionEvents;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
  /** Told how many rows hold edits that differ from the stored note. */
  onUnsavedChange?: (count: number) => void;
}

/** Retouching notes for every photo, kept and hidden; each row saves on its own. */
export function PhotoNotes({ session, log, onSessionChange, onUnsavedChange }: PhotoNotesProps) {
  const [query, setQuery] = useState("");
  const [edits, setEdits] = useState<ReadonlyMap<string, string>>(new Map());
  const saving = usePhotoEvents({ log, onSessionChange });
  // The store refuses events of a completed session; the fields say so before staff type.
  const readOnly = session.status === "completed";

  // An edit is unsaved while it differs from the stored note; a saved edit stays in its field.
  const unsaved = new Set(
    session.photos
      .filter((photo) => {
        const edit = edits.get(photo.photoKey);
        return edit !== undefined && edit !== photo.note;
      })
      .map((photo) => photo.photoKey),
  );
  useEffect(() => {
    onUnsavedChange?.(unsaved.size);
  }, [onUnsavedChange, unsaved.size]);
  // Leaving the panel discards its edits; nothing is unsaved any longer.
  useEffect(() => () => onUnsavedChange?.(0), [onUnsavedChange]);

  function save(photo: SnapshotPhoto) {
    return saving.append(
      photo.photoKey,
      { type: "note_changed", note: edits.get(photo.photoKey) ?? photo.note },
      { stored: "备注已保存", failed: `未能保存 ${photo.displayName} 的备注` },
    );
  }

  function saveOnEnter(event: KeyboardEvent<HTMLInputElement>, photo: SnapshotPhoto) {
    // Enter while an input method composes a character belongs to the input method.
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!readOnly && !saving.isBusy(photo.photoKey)) void save(photo);
  }

  return (
    <section className="photo-notes">
      <div className="panel-title-row">
        <div>
          <h2>修片备注</h2>
          <p>备注与照片编号一起回传 ERP</p>
        </div>
        <input
          type="search"
          aria-label="查找照片备注"
          placeholder="查找编号或文件名"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
      </div>
      <ReadOnlyReason session={session} />
      <ul className="note-list">
        {session.photos
          .filter((photo) => matchesPhotoQuery(photo, query))
          .map((photo) => (
            <li key={photo.photoKey}>
              <PhotoThumb photoKey={photo.photoKey} />
              <span>#{photo.sequenceNumber}</span>
              <span title={photo.displayName}>{photo.displayName}</span>
              <input
                readOnly={readOnly}
                aria-label={`备注 ${photo.displayName}`}
                placeholder="例如：加修眼镜反光"
                value={edits.get(photo.photoKey) ?? photo.note}
                onChange={(event) =>
                  setEdits((current) => new Map(current).set(photo.photoKey, event.target.value))
                }
                onKeyDown={(event) => saveOnEnter(event, photo)}
              />
              {unsaved.has(photo.photoKey) && (
                <span className="unsaved-dot" role="img" aria-label="未保存" />
              )}
              <button
                type="button"
                aria-label={`保存 ${photo.displayName} 备注`}
                disabled={readOnly || saving.isBusy(photo.photoKey)}
                onClick={() => void save(photo)}
              >
                保存
              </button>
            </li>
          ))}
      </ul>
      <StatusLine message={saving.message} />
    </section>
  );
}
