import { useState } from "react";
import type { LocalSessionSnapshot, SessionEvents } from "../bridge";
import { failed, NO_MESSAGE, StatusLine, succeeded } from "../common/statusLine";

export interface CompletionReviewProps {
  session: LocalSessionSnapshot;
  cacheReady: boolean;
  /** The cache is still being made in the background: not ready, but not failed either. */
  cachePending?: boolean;
  /** The session's event log, which numbers and stores the completion. */
  log: SessionEvents;
  onCompleted: (snapshot: LocalSessionSnapshot) => void;
  /** The package's photo count; "--" is shown without one. */
  targetCount?: number;
  /** Completion through the ERP; without it the completion is stored locally. */
  verifyAndComplete?: () => Promise<LocalSessionSnapshot>;
}

export function CompletionReview({
  session,
  cacheReady,
  cachePending = false,
  log,
  onCompleted,
  targetCount,
  verifyAndComplete,
}: CompletionReviewProps) {
  const [confirmed, setConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState(NO_MESSAGE);
  const completed = session.status === "completed";
  const overflow =
    targetCount === undefined ? "--" : String(Math.max(0, session.keptCount - targetCount));

  async function complete() {
    if (!cacheReady || !confirmed || busy) return;
    setBusy(true);
    setMessage(NO_MESSAGE);
    try {
      const snapshot = verifyAndComplete
        ? await verifyAndComplete()
        : (await log.record({ type: "session_completed" }, { by: "staff" })).snapshot;
      onCompleted(snapshot);
      setMessage(succeeded("本轮选片已完成"));
    } catch {
      setMessage(failed("完成操作未保存，请重试"));
    }
    setBusy(false);
  }

  const counts: [string, string | number][] = [
    ["全部", session.totalCount],
    ["保留", session.keptCount],
    ["隐藏", session.hiddenCount],
    ["套餐", targetCount ?? "--"],
    ["超出", overflow],
  ];
  return (
    <section className="completion-review">
      <h3>完成前复核</h3>
      <div className="review-counts">
        {counts.map(([label, value]) => (
          <span key={label}>
            {label} <strong>{value}</strong>
          </span>
        ))}
      </div>
      {!cacheReady && !cachePending && <p className="integrity-error">高速缓存校验未通过</p>}
      <label className="completion-confirm">
        <input
          type="checkbox"
          checked={confirmed}
          disabled={!cacheReady || completed}
          onChange={(event) => setConfirmed(event.target.checked)}
        />
        我已核对保留数量和照片编号
      </label>
      <button
        type="button"
        className="gold-button"
        disabled={!cacheReady || !confirmed || busy || completed}
        onClick={() => void complete()}
      >
        确认完成选片
      </button>
      {completed && message.text === "" && <p className="read-only-reason">本单已完成选片</p>}
      <StatusLine message={message} />
    </section>
  );
}
