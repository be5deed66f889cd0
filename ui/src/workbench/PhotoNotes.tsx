import { useState } from "react";
import type { LocalSessionSnapshot, SnapshotPhoto } from "../bridge";
import type { EventAppender } from "./eventAppender";
import { usePhotoEvents } from "./photoEvents";
import { matchesPhotoQuery } from "./photoSearch";

export interface PhotoNotesProps {
  session: LocalSessionSnapshot;
  repository: EventAppender;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/** Retouching notes for every photo, kept and hidden; each row saves on its own. */
export function PhotoNotes({ session, repository, onSessionChange }: PhotoNotesProps) {
  const [query, setQuery] = useState("");
  const [edits, setEdits] = useState<ReadonlyMap<string, string>>(new Map());
  const saving = usePhotoEvents({ session, repository, onSessionChange });

  function save(photo: SnapshotPhoto) {
    return saving.append(
      photo.photoKey,
      { type: "note_changed", note: edits.get(photo.photoKey) ?? photo.note },
      { stored: "备注已保存", failed: `未能保存 ${photo.displayName} 的备注` },
    );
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
                disabled={saving.isBusy(photo.photoKey)}
                onClick={() => void save(photo)}
              >
                保存
              </button>
            </li>
          ))}
      </ul>
      {saving.message !== "" && (
        <p className="admin-message" role="status">
          {saving.message}
        </p>
      )}
    </section>
  );
}
