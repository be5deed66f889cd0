import { describe, expect, it } from "vitest";
import { commandFailure } from "../bridge/fakeHost";
import { passwordFailureText } from "./passwordCheck";

describe("passwordFailureText", () => {
  it.each<[string, unknown, string]>([
    [
      "a locked envelope",
      commandFailure("PASSWORD_LOCKED", "password locked"),
      "尝试次数过多，请 30 秒后再试",
    ],
    ["a locked text", "PASSWORD_LOCKED: 30", "尝试次数过多，请 30 秒后再试"],
    [
      "a lockout with 12 s left",
      commandFailure(
        "PASSWORD_LOCKED",
        "password operation failed: PASSWORD_LOCKED: retry in 12 s",
      ),
      "尝试次数过多，请 12 秒后再试",
    ],
    [
      "a lockout of a whole minute",
      commandFailure(
        "PASSWORD_LOCKED",
        "password operation failed: PASSWORD_LOCKED: retry in 60 s",
      ),
      "尝试次数过多，请 1 分钟后再试",
    ],
    [
      "a lockout with 14 min 1 s left",
      commandFailure(
        "PASSWORD_LOCKED",
        "password operation failed: PASSWORD_LOCKED: retry in 841 s",
      ),
      "尝试次数过多，请 15 分钟后再试",
    ],
    ["no password set", commandFailure("PASSWORD_NOT_CONFIGURED"), "尚未设置管理员密码"],
    ["a page error", new Error("PASSWORD_NOT_CONFIGURED"), "尚未设置管理员密码"],
    [
      "a database failure",
      commandFailure("DATABASE_ERROR", "database error"),
      "无法验证，请稍后再试",
    ],
    ["an unknown command", "unknown command verify_admin_password", "无法验证，请稍后再试"],
    ["nothing at all", undefined, "无法验证，请稍后再试"],
  ])("%s", (_case, failure, text) => {
    expect(passwordFailureText(failure)).toBe(text);
  });
});
