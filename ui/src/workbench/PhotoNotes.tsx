import { useState } from "react";
import type { LocalSessionSnapshot, SnapshotPhoto } from "../bridge";
import { useBusyPhotos } from "./busyPhotos";
import { stampedEvent, type EventAppender } from "./eventAppender";
import { usePanelSequence } from "./panelSequence";
import { matchesPhotoQuery } from "./photoSearch";

export interface PhotoNotesProps {
  session: LocalSessionSnapshot;
  repository: EventAppender;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/** Retouching notes for every photo, kept and hidden; each row saves on its own. */
export function PhotoNotes({ session, repository, onSessionChange }: PhotoNotesProps) {
  const sequence = usePanelSequence(session);
  const [query, setQuery] = useState("");
  const [edits, setEdits] = useState<ReadonlyMap<string, string>>(new Map());
  const saving = useBusyPhotos();
  const [message, setMessage] = useState("");

  async function save(photo: SnapshotPhoto) {
    saving.mark(photo.photoKey, true);
    setMessage("");
    const note = edits.get(photo.photoKey) ?? photo.note;
    const event = stampedEvent({
      sequence: sequence.take(),
      type: "note_changed",
      photoKey: photo.photoKey,
      note,
    });
    try {
      const snapshot = await repository.appendEvent(event);
      sequence.stored(snapshot);
      onSessionChange(snapshot);
      setMessage("备注已保存");
    } catch {
      sequence.failed();
      setMessage(`未能保存 ${photo.displayName} 的备注`);
    }
    saving.mark(photo.photoKey, false);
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
      <ul className="note-list">
        {session.photos
          .filter((photo) => matchesPhotoQuery(photo, query))
          .map((photo) => (
            <li key={photo.photoKey}>
              <span>#{photo.sequenceNumber}</span>
              <span title={photo.displayName}>{photo.displayName}</span>
              <input
                aria-label={`备注 ${photo.displayName}`}
                placeholder="例如：加修眼镜反光"
                value={edits.get(photo.photoKey) ?? photo.note}
                onChange={(event) =>
                  setEdits((current) => new Map(current).set(photo.photoKey, event.target.value))
                }
              />
              <button
                type="button"
                aria-label={`保存 ${photo.displayName} 备注`}
                disabled={saving.has(photo.photoKey)}
                onClick={() => void save(photo)}
              >
                保存
              </button>
            </li>
          ))}
      </ul>
      {message !== "" && (
        <p className="admin-message" role="status">
          {message}
        </p>
      )}
    </section>
  );
}
