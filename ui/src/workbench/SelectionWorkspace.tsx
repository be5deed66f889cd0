import type { FeedState, LocalSessionSnapshot, SessionCache, SessionEvents } from "../bridge";
import { ExportRow, OriginalsExport } from "../export";
import { CompletionReview } from "./CompletionReview";
import { ErpSettings } from "./ErpSettings";
import { PhotoNotes } from "./PhotoNotes";
import { PreparationReport } from "./PreparationReport";
import type { SyncHandle } from "../erp";
import { useWindowWidth } from "./windowWidth";

/** A local order's events are never delivered anywhere: no pending count that never falls. */
const LOCAL_ONLY_TEXT = "未连接 ERP · 仅本机保存";

/** At this width and below the selection tab is one column, the notes under the summary. */
export const SINGLE_COLUMN_MAX_WIDTH = 1100;

export function StatusTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="status-tile">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

export interface SelectionWorkspaceProps {
  session: LocalSessionSnapshot;
  cache: SessionCache;
  /** The session's event log; the panels hand it their events without a number. */
  log: SessionEvents;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
  sync?: SyncHandle | undefined;
  targetCount?: number | undefined;
  /** Damaged photos left out of the session at setup, by relative path. */
  excludedPaths?: string[] | undefined;
  /** Leaves customer mode for the next order; offered once the selection is completed. */
  onNextOrder?: (() => void) | undefined;
  onUnsavedNotesChange?: (count: number) => void;
  /** The previews still prepared in the background, when the customer started early. */
  preparation?: FeedState | undefined;
  /** Makes the failed previews again; offered while photos failed in the background. */
  onRegenerate?: (() => Promise<void>) | undefined;
}

export function SelectionWorkspace({
  session,
  cache,
  log,
  onSessionChange,
  sync,
  targetCount,
  excludedPaths = [],
  onNextOrder,
  onUnsavedNotesChange,
  preparation,
  onRegenerate,
}: SelectionWorkspaceProps) {
  const singleColumn = useWindowWidth() <= SINGLE_COLUMN_MAX_WIDTH;
  const cacheReady = cache.readiness.ready;
  // Made in the background and not yet verified whole: neither ready nor failed.
  const preparing = preparation !== undefined && cache.readiness.code === "CACHE_NOT_PREPARED";
  return (
    <div className={singleColumn ? "selection-workspace is-single-column" : "selection-workspace"}>
      <section className="admin-summary">
        <h2>当前选片结果</h2>
        <p>
          客户保留 {session.keptCount} 张，隐藏 {session.hiddenCount} 张。
        </p>
        <div className="status-grid">
          <StatusTile
            label="高速缓存"
            value={cacheReady ? "已就绪" : preparing ? "后台准备中" : "异常"}
          />
          <StatusTile label="原片位置" value="本机 / NAS" />
          <StatusTile label="ERP 回传" value={sync ? sync.label : LOCAL_ONLY_TEXT} />
        </div>
        {sync && (
          <button type="button" className="quiet-admin-button" onClick={() => sync.runNow()}>
            立即同步 ERP
          </button>
        )}
        {sync && <ErpSettings sync={sync} />}
        {preparation && (
          <PreparationReport
            session={session}
            preparation={preparation}
            {...(onRegenerate && { onRegenerate })}
          />
        )}
        <CompletionReview
          session={session}
          cacheReady={cacheReady}
          cachePending={preparing}
          log={log}
          onCompleted={onSessionChange}
          {...(targetCount !== undefined && { targetCount })}
          {...(sync && { verifyAndComplete: () => sync.verifyAndComplete() })}
        />
        {session.status === "completed" && onNextOrder && (
          <button type="button" className="gold-button next-order-button" onClick={onNextOrder}>
            开始下一单
          </button>
        )}
        <ExportRow session={session} />
        <OriginalsExport session={session} />
        {excludedPaths.length > 0 && (
          <div className="excluded-summary">
            <h3>已排除 {excludedPaths.length} 张无法读取的照片</h3>
            <ul>
              {excludedPaths.map((path) => (
                <li key={path}>{path}</li>
              ))}
            </ul>
          </div>
        )}
      </section>
      <PhotoNotes
        session={session}
        log={log}
        onSessionChange={onSessionChange}
        {...(onUnsavedNotesChange && { onUnsavedChange: onUnsavedNotesChange })}
      />
    </div>
  );
}
