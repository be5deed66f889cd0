import { useEffect, useId, useState } from "react";
import { loadPreviewCacheStatus, savePreviewRetentionDays } from "../bridge";

export const RETENTION_TEXT = {
  title: "预览缓存",
  label: "预览缓存保留天数",
  hint: "已完成或已放弃的订单，其预览缓存在此天数后自动删除；未完成的订单不会删除。",
  save: "保存天数",
  saved: "已保存，下次回到准备页面时生效",
  invalid: "请填写 0 到 365 之间的整数",
  failed: "保存失败，请重试",
} as const;

const MAX_DAYS = 365;

/** The days as typed: a whole number from 0 to 365, else undefined. */
export function parseRetentionDays(text: string): number | undefined {
  const trimmed = text.trim();
  if (!/^\d{1,3}$/.test(trimmed)) return undefined;
  const days = Number(trimmed);
  return days <= MAX_DAYS ? days : undefined;
}

export interface CacheRetentionProps {
  load?: typeof loadPreviewCacheStatus;
  save?: typeof savePreviewRetentionDays;
}

/** The setting "预览缓存保留天数" of the workbench's settings tab. */
export function CacheRetention({
  load = loadPreviewCacheStatus,
  save = savePreviewRetentionDays,
}: CacheRetentionProps) {
  const [days, setDays] = useState("");
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const id = useId();

  useEffect(() => {
    let shown = true;
    Promise.resolve()
      .then(load)
      .then((status) => shown && setDays((typed) => typed || String(status.retentionDays)))
      .catch(() => undefined);
    return () => {
      shown = false;
    };
  }, [load]);

  async function submit() {
    const parsed = parseRetentionDays(days);
    if (parsed === undefined) return setMessage({ text: RETENTION_TEXT.invalid, error: true });
    try {
      await save(parsed);
      setDays(String(parsed));
      setMessage({ text: RETENTION_TEXT.saved, error: false });
    } catch {
      setMessage({ text: RETENTION_TEXT.failed, error: true });
    }
  }

  return (
    <section className="cache-retention" aria-label={RETENTION_TEXT.title}>
      <h2>{RETENTION_TEXT.title}</h2>
      <label htmlFor={id}>{RETENTION_TEXT.label}</label>
      <div className="cache-retention-row">
        <input
          id={id}
          aria-label={RETENTION_TEXT.label}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          value={days}
          onChange={(event) => {
            setDays(event.target.value);
            setMessage(null);
          }}
        />
        <button type="button" className="gold-button" onClick={() => void submit()}>
          {RETENTION_TEXT.save}
        </button>
      </div>
      <p className="field-hint">{RETENTION_TEXT.hint}</p>
      {message !== null && (
        <p
          className={message.error ? "settings-message is-error" : "settings-message"}
          role="status"
        >
          {message.text}
        </p>
      )}
    </section>
  );
}
