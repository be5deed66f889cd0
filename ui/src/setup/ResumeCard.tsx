import type { LocalSessionSnapshot, SessionSource } from "../bridge";
import { folderMissing } from "./regenerating";
import { formatActivityTime, SETUP_TEXT } from "./texts";

interface ResumeCardProps {
  snapshot: LocalSessionSnapshot;
  /** What the session was made from; null while unknown. */
  source: SessionSource | null;
  busy: boolean;
  confirmingAbandon: boolean;
  /** The administrator password typed to give the session up. */
  abandonPassword: string;
  onAbandonPasswordChange: (password: string) => void;
  /** The form that a confirmed giving-up submits; the card sits inside the setup form. */
  abandonForm: string;
  onResume: () => void;
  onRegenerate: () => void;
  onAbandon: () => void;
  onKeep: () => void;
}

/** The unfinished selection, with the ways out when its previews cannot be loaded. */
export function ResumeCard({
  snapshot,
  source,
  busy,
  confirmingAbandon,
  abandonPassword,
  onAbandonPasswordChange,
  abandonForm,
  onResume,
  onRegenerate,
  onAbandon,
  onKeep,
}: ResumeCardProps) {
  const missing = folderMissing(source);
  return (
    <section className="resume-card" aria-label={SETUP_TEXT.resumeCard}>
      <div className="resume-summary">
        <h2>{SETUP_TEXT.resume}</h2>
        <p>
          {SETUP_TEXT.resumeSummary(snapshot.orderId, snapshot.totalCount, snapshot.hiddenCount)}
        </p>
        {source !== null && (
          <p className="resume-detail">
            {SETUP_TEXT.lastActivity(formatActivityTime(source.lastActivityAt))}
          </p>
        )}
        {missing !== undefined && <p className="resume-warning">{missing}</p>}
        {confirmingAbandon && (
          <>
            <p className="resume-warning">{SETUP_TEXT.abandonWarning}</p>
            <label className="setup-field resume-password">
              <span>{SETUP_TEXT.abandonPassword}</span>
              <input
                type="password"
                autoComplete="current-password"
                autoFocus
                form={abandonForm}
                value={abandonPassword}
                onChange={(event) => onAbandonPasswordChange(event.target.value)}
              />
            </label>
          </>
        )}
      </div>
      <div className="resume-actions">
        <button type="button" className="secondary-button" disabled={busy} onClick={onResume}>
          {SETUP_TEXT.resume}
        </button>
        {source !== null && (
          <button
            type="button"
            className="secondary-button"
            disabled={busy || !source.folderFound}
            onClick={onRegenerate}
          >
            {SETUP_TEXT.regenerate}
          </button>
        )}
        {confirmingAbandon ? (
          <button
            type="submit"
            form={abandonForm}
            className="quiet-button"
            disabled={busy || abandonPassword === ""}
          >
            {SETUP_TEXT.confirmAbandon}
          </button>
        ) : (
          <button type="button" className="quiet-button" disabled={busy} onClick={onAbandon}>
            {SETUP_TEXT.abandon}
          </button>
        )}
        {confirmingAbandon && (
          <button type="button" className="quiet-button" disabled={busy} onClick={onKeep}>
            {SETUP_TEXT.keep}
          </button>
        )}
      </div>
    </section>
  );
}
