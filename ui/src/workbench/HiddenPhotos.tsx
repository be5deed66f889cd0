import { useState } from "react";
import type { LocalSessionSnapshot, SessionEvents, SnapshotPhoto } from "../bridge";
import { usePhotoEvents } from "./photoEvents";
import { matchesPhotoQuery } from "./photoSearch";
import { PhotoThumb } from "./photoThumbs";
import { ReadOnlyReason } from "./readOnly";
import { StatusLine } from "../common/statusLine";

export interface HiddenPhotosProps {
  session: LocalSessionSnapshot;
  /** The session's event log; the panels hand it their events without a number. */
  log: SessionEvents;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
}

/** The photos the customer hid, with search and restore. */
export function HiddenPhotos({ session, log, onSessionChange }: HiddenPhotosProps) {
  const [query, setQuery] = useState("");
  const restoring = usePhotoEvents({ log, onSessionChange });

  function restore(photo: SnapshotPhoto) {
    return restoring.append(
      photo.photoKey,
      { type: "photo_restored" },
      { stored: `已恢复 ${photo.displayName}`, failed: "恢复失败，请重试" },
    );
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
      <ReadOnlyReason session={session} />
      {matching.length === 0 ? (
        <p className="hidden-photos-empty">没有匹配的照片</p>
      ) : (
        <ul className="hidden-photo-list">
          {matching.map((photo) => (
            <li key={photo.photoKey}>
              <PhotoThumb photoKey={photo.photoKey} />
              <span>#{photo.sequenceNumber}</span>
              <span>
                <span>{photo.displayName}</span>
                <small>{photo.note === "" ? "无备注" : photo.note}</small>
              </span>
              <button
                type="button"
                disabled={session.status === "completed" || restoring.isBusy(photo.photoKey)}
                onClick={() => void restore(photo)}
              >
                恢复 {photo.displayName}
              </button>
            </li>
          ))}
        </ul>
      )}
      <StatusLine message={restoring.message} />
    </section>
  );
}
