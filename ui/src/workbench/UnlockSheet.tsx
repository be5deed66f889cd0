import { useEffect, useRef, useState, type FormEvent } from "react";
import { passwordRefusal } from "../adminPassword";
import { sheetMove, useKeyMoves } from "../shortcuts";

export interface UnlockSheetProps {
  verifyPassword: (password: string) => Promise<boolean>;
  onCancel: () => void;
  /** Called after a right password; the sheet stays busy until it settles. */
  onUnlocked: () => void | Promise<void>;
}

export function UnlockSheet({ verifyPassword, onCancel, onUnlocked }: UnlockSheetProps) {
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
  }, []);

  // Escape closes the sheet as its cancel button does, wherever the focus is.
  useKeyMoves(sheetMove, onCancel, "bubble");

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (password === "" || busy) return;
    setBusy(true);
    setError("");
    const refusal = await passwordRefusal(verifyPassword, password);
    setPassword("");
    if (refusal === undefined) await onUnlocked();
    else setError(refusal);
    setBusy(false);
  }

  return (
    <div className="unlock-backdrop">
      <form
        className="unlock-sheet"
        aria-label="管理员解锁"
        onSubmit={(event) => void submit(event)}
      >
        <p className="eyebrow">卡维内部管理</p>
        <h2>输入管理员密码</h2>
        <label>
          管理员密码
          <input
            ref={field}
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        {error !== "" && (
          <p className="unlock-error" role="alert">
            {error}
          </p>
        )}
        <div className="unlock-actions">
          <button type="button" className="quiet-button" onClick={onCancel}>
            返回选片
          </button>
          <button type="submit" disabled={password === "" || busy}>
            {busy ? "正在验证…" : "解锁管理模式"}
          </button>
        </div>
      </form>
    </div>
  );
}
