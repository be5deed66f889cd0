// The administrator password asked for before a staff-only step (leaving customer mode, giving up
// an order at the setup screen), and the fixed texts of a refused check.
import { commandErrorCode } from "../bridge";

export const PASSWORD_CHECK_TEXT = {
  wrong: "密码不正确",
  locked: (seconds: number) =>
    seconds < 60
      ? `尝试次数过多，请 ${seconds} 秒后再试`
      : `尝试次数过多，请 ${Math.ceil(seconds / 60)} 分钟后再试`,
  notConfigured: "尚未设置管理员密码",
  unavailable: "无法验证，请稍后再试",
} as const;

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  // An Error's members are not enumerable, so its JSON text would lose the code.
  if (failure instanceof Error) return failure.message;
  return JSON.stringify(failure) ?? String(failure);
}

// The backend's lockout failure says how long it has left; each lockout doubles the last.
const LOCKOUT_LEFT = /PASSWORD_LOCKED: retry in (\d+) s/;

/** The text shown for a failed check: by the envelope's code, else by the failure's text. */
export function passwordFailureText(failure: unknown): string {
  const code = commandErrorCode(failure);
  const text = code !== "" ? code : failureText(failure);
  if (text.includes("PASSWORD_LOCKED")) {
    const left = LOCKOUT_LEFT.exec(failureText(failure));
    return PASSWORD_CHECK_TEXT.locked(left ? Number(left[1]) : 30);
  }
  if (text.includes("PASSWORD_NOT_CONFIGURED")) return PASSWORD_CHECK_TEXT.notConfigured;
  return PASSWORD_CHECK_TEXT.unavailable;
}

/**
 * Checks the password: undefined when it is right, else the text to show. The backend counts each
 * wrong try and refuses every check for a while after too many.
 */
export async function passwordRefusal(
  verify: (password: string) => Promise<boolean>,
  password: string,
): Promise<string | undefined> {
  try {
    return (await verify(password)) ? undefined : PASSWORD_CHECK_TEXT.wrong;
  } catch (failure) {
    return passwordFailureText(failure);
  }
}
