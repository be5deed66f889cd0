import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { commandFailure } from "../bridge/fakeHost";
import { UnlockSheet } from "./UnlockSheet";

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
