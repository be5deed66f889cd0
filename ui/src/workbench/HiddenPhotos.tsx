import { useState } from "react";
import type { LocalSessionSnapshot, SnapshotPhoto } from "../bridge";
import { useBusyPhotos } from "./busyPhotos";
import { stampedEvent, type EventAppender } from "./eventAppender";
import { usePanelSequence } from "./panelSequence";
import { matchesPhotoQuery } from "./photoSearch";

export interface HiddenPhotosProps {
  session: LocalSessionSnapshot;
  repository: EventAppender;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/** The photos the customer hid, with search and restore. */
export function HiddenPhotos({ session, repository, onSessionChange }: HiddenPhotosProps) {
  const sequence = usePanelSequence(session);
  const [query, setQuery] = useState("");
  const restoring = useBusyPhotos();
  const [message, setMessage] = useState("");

  async function restore(photo: SnapshotPhoto) {
    restoring.mark(photo.photoKey, true);
    setMessage("");
    const event = stampedEvent({
      sequence: sequence.take(),
      type: "photo_restored",
      photoKey: photo.photoKey,
    });
    try {
      const snapshot = await repository.appendEvent(event);
      sequence.stored(snapshot);
      onSessionChange(snapshot);
      setMessage(`已恢复 ${photo.displayName}`);
    } catch {
      sequence.failed();
      setMessage("恢复失败，请重试");
    }
    restoring.mark(photo.photoKey, false);
  }

  const matching = session.photos.filter(
    (photo) => photo.state === "hidden" && matchesPhotoQuery(photo, query),
  );
  return (
    <section className="hidden-photos">
      <div className="panel-title-row">
        <div>
          <h2>已隐藏照片</h2>
          <p>可按照片编号、文件名或备注查找</p>
        </div>
        <input
          type="search"
          aria-label="查找已隐藏照片"
          placeholder="输入 0042 或备注"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
      </div>
      {matching.length === 0 ? (
        <p className="hidden-photos-empty">没有匹配的照片</p>
      ) : (
        <ul className="hidden-photo-list">
          {matching.map((photo) => (
            <li key={photo.photoKey}>
              <span>#{photo.sequenceNumber}</span>
              <span>
                <span>{photo.displayName}</span>
                <small>{photo.note === "" ? "无备注" : photo.note}</small>
              </span>
              <button
                type="button"
                disabled={restoring.has(photo.photoKey)}
                onClick={() => void restore(photo)}
              >
                恢复 {photo.displayName}
              </button>
            </li>
          ))}
        </ul>
      )}
      {message !== "" && (
        <p className="admin-message" role="status">
          {message}
        </p>
      )}
    </section>
  );
}
