import { useState } from "react";
import {
  photoReadiness,
  type FailedPreview,
  type FeedState,
  type LocalSessionSnapshot,
} from "../bridge";

export const PREPARATION_TEXT = {
  failedHeading: (count: number) => `预览准备失败，${count} 张照片无法显示`,
  productFailed: "预览校验未通过",
  originalFailed: "无法读取原片",
  regenerate: "重新生成预览",
  regenerating: (count: number) => `正在重新生成 ${count} 张高速预览…`,
  regenerateHint: "按原片重新生成这些照片的预览；客户的选片记录不受影响",
} as const;

/** Why a photo failed, in staff's words: its previews were not as recorded, or its original. */
function failedReason(failed: FailedPreview | undefined): string {
  // A check's failure ends with its code; an original's names the photo's path at its end,
  // which may itself hold any text.
  const product =
    failed?.code === "PHOTO_CACHE_FAILED" && failed.message.endsWith(": CACHE_INTEGRITY_FAILED");
  return product ? PREPARATION_TEXT.productFailed : PREPARATION_TEXT.originalFailed;
}

/**
 * What staff learn of previews still prepared in the background: how far it is, and which photos
 * the customer cannot see because their preparation failed, with the way to make them again.
 */
export function PreparationReport({
  session,
  preparation,
  onRegenerate,
}: {
  session: LocalSessionSnapshot;
  preparation: FeedState;
  /** Makes the failed photos' previews again; rejects with the text staff see. */
  onRegenerate?: () => Promise<void>;
}) {
  const [starting, setStarting] = useState(false);
  const [message, setMessage] = useState("");
  if (preparation.ended === "done") return null;
  const failed = session.photos.filter(
    (photo) => photoReadiness(preparation, photo.photoKey) === "failed",
  );
  const failedList = (
    <ul className="failed-previews">
      {failed.map((photo) => (
        <li key={photo.photoKey}>
          <span>{photo.displayName}</span>
          <span className="failed-reason">
            {failedReason(preparation.failed.get(photo.photoKey))}
          </span>
        </li>
      ))}
    </ul>
  );
  if (preparation.ended === undefined) {
    return (
      <div className="preparation-report" role="status">
        <p>
          预览仍在后台准备：已就绪 {preparation.ready.size} /{" "}
          {preparation.total || session.totalCount}
          ，全部校验完成后才能确认完成选片
        </p>
        {failed.length > 0 && failedList}
      </div>
    );
  }

  async function regenerate() {
    if (!onRegenerate || starting) return;
    setStarting(true);
    setMessage(PREPARATION_TEXT.regenerating(failed.length));
    try {
      await onRegenerate();
      setMessage("");
    } catch (failure) {
      setMessage(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setStarting(false);
    }
  }

  return (
    <div className="preparation-report integrity-error" role="alert">
      <h3>{PREPARATION_TEXT.failedHeading(failed.length)}</h3>
      {failedList}
      {onRegenerate && (
        <div className="regenerate-row">
          <button
            type="button"
            className="quiet-admin-button"
            disabled={starting}
            onClick={() => void regenerate()}
          >
            {PREPARATION_TEXT.regenerate}
          </button>
          <span>{PREPARATION_TEXT.regenerateHint}</span>
        </div>
      )}
      {message && <p className="admin-message">{message}</p>}
    </div>
  );
}
