import { photoReadiness, type FeedState, type LocalSessionSnapshot } from "../bridge";

/**
 * What staff learn of previews still prepared in the background: how far it is, and which photos
 * the customer cannot see because their preparation failed.
 */
export function PreparationReport({
  session,
  preparation,
}: {
  session: LocalSessionSnapshot;
  preparation: FeedState;
}) {
  if (preparation.ended === "done") return null;
  if (preparation.ended === undefined) {
    return (
      <p className="preparation-report" role="status">
        预览仍在后台准备：已就绪 {preparation.ready.size} /{" "}
        {preparation.total || session.totalCount}
        ，全部校验完成后才能确认完成选片
      </p>
    );
  }
  const failed = session.photos.filter(
    (photo) => photoReadiness(preparation, photo.photoKey) === "failed",
  );
  return (
    <div className="preparation-report integrity-error" role="alert">
      <h3>预览准备失败，{failed.length} 张照片无法显示</h3>
      <ul>
        {failed.map((photo) => (
          <li key={photo.photoKey}>{photo.displayName}</li>
        ))}
      </ul>
    </div>
  );
}
