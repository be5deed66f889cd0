import { useEffect, useRef, useState, type FormEvent } from "react";
import { sheetMove, useKeyMoves } from "../shortcuts";

const WRONG_PASSWORD = "密码不正确";

/** The fixed text shown for a failed password check. */
export function unlockErrorText(failure: unknown): string {
  const text = failureText(failure);
  if (text.includes("PASSWORD_LOCKED")) return "尝试次数过多，请 30 秒后再试";
  if (text.includes("PASSWORD_NOT_CONFIGURED")) return "尚未设置管理员密码";
  return "无法验证，请稍后再试";
}

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  // An Error's members are not enumerable, so its JSON text would lose the code.
  if (failure instanceof Error) return failure.message;
  return JSON.stringify(failure) ?? String(failure);
}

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
    let right: boolean;
    try {
      right = await verifyPassword(password);
    } catch (failure) {
      setPassword("");
      setError(unlockErrorText(failure));
      setBusy(false);
      return;
    }
    setPassword("");
    if (right) await onUnlocked();
    else setError(WRONG_PASSWORD);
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
