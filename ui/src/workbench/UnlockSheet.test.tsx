import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { commandFailure } from "../bridge/fakeHost";
import { UnlockSheet, unlockErrorText } from "./UnlockSheet";

describe("unlockErrorText", () => {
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
    expect(unlockErrorText(failure)).toBe(text);
  });
});

function renderSheet(verifyPassword: (password: string) => Promise<boolean>) {
  const onUnlocked = vi.fn();
  const onCancel = vi.fn();
  render(
    <UnlockSheet verifyPassword={verifyPassword} onCancel={onCancel} onUnlocked={onUnlocked} />,
  );
  const field = screen.getByLabelText("管理员密码");
  const submit = screen.getByRole("button", { name: "解锁管理模式" });
  function enter(password: string) {
    fireEvent.change(field, { target: { value: password } });
    fireEvent.click(submit);
  }
  return { field, submit, enter, onUnlocked, onCancel };
}

describe("UnlockSheet", () => {
  it("is a named form whose field takes the focus; the empty field cannot be submitted", () => {
    const verify = vi.fn(async () => true);
    const { field, submit } = renderSheet(verify);
    expect(screen.getByRole("form", { name: "管理员解锁" })).toHaveClass("unlock-sheet");
    expect(screen.getByText("卡维内部管理")).toHaveClass("eyebrow");
    expect(screen.getByRole("heading", { name: "输入管理员密码" })).toBeInTheDocument();
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("autocomplete", "current-password");
    expect(submit).toBeDisabled();
    fireEvent.submit(screen.getByRole("form"));
    expect(verify).not.toHaveBeenCalled();
  });

  it("unlocks with the right password and empties the field", async () => {
    const verify = vi.fn(async () => true);
    const { field, enter, onUnlocked } = renderSheet(verify);
    enter("kavri-2026");
    expect(screen.getByRole("button", { name: "正在验证…" })).toBeDisabled();
    await waitFor(() => expect(onUnlocked).toHaveBeenCalledTimes(1));
    expect(verify).toHaveBeenCalledWith("kavri-2026");
    expect(field).toHaveValue("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each<[string, () => Promise<boolean>, string]>([
    ["a wrong password", async () => false, "密码不正确"],
    [
      "a lockout",
      () => Promise.reject(commandFailure("PASSWORD_LOCKED")),
      "尝试次数过多，请 30 秒后再试",
    ],
    [
      "no password set",
      () => Promise.reject(commandFailure("PASSWORD_NOT_CONFIGURED")),
      "尚未设置管理员密码",
    ],
    ["any other failure", () => Promise.reject("bridge closed"), "无法验证，请稍后再试"],
  ])("shows %s and empties the field", async (_case, verify, text) => {
    const { field, enter, onUnlocked } = renderSheet(verify);
    enter("secret");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByRole("alert")).toHaveClass("unlock-error");
    expect(field).toHaveValue("");
    expect(onUnlocked).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "解锁管理模式" })).toBeDisabled();
  });

  it("clears the error when the next check starts, and cancels with 返回选片", async () => {
    let answer = false;
    const { enter, onCancel, onUnlocked } = renderSheet(async () => answer);
    enter("wrong");
    await screen.findByRole("alert");
    answer = true;
    enter("right");
    expect(screen.queryByRole("alert")).toBeNull();
    await waitFor(() => expect(onUnlocked).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByRole("button", { name: "返回选片" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
