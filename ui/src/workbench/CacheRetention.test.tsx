import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CacheRetention } from "./CacheRetention";

const status = { cacheBytes: 0, freeBytes: 1, retentionDays: 7 };

function renderRetention(save = vi.fn(() => Promise.resolve())) {
  render(<CacheRetention load={() => Promise.resolve(status)} save={save} />);
  return save;
}

describe("预览缓存保留天数", () => {
  it("shows the saved days and saves a new value", async () => {
    const save = renderRetention();
    const input = await screen.findByDisplayValue("7");
    fireEvent.change(input, { target: { value: " 30 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存天数" }));
    expect(await screen.findByText("已保存，下次回到准备页面时生效")).toBeInTheDocument();
    expect(save).toHaveBeenCalledWith(30);
    expect(screen.getByLabelText("预览缓存保留天数")).toHaveValue("30");
  });

  it.each(["-1", "366", "2.5", "", "七"])("refuses %j without saving", async (typed) => {
    const save = renderRetention();
    fireEvent.change(await screen.findByDisplayValue("7"), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "保存天数" }));
    expect(await screen.findByText("请填写 0 到 365 之间的整数")).toHaveClass("is-error");
    expect(save).not.toHaveBeenCalled();
  });

  it("says so when the store refuses", async () => {
    renderRetention(vi.fn(() => Promise.reject(new Error("DATABASE_ERROR"))));
    fireEvent.change(await screen.findByDisplayValue("7"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "保存天数" }));
    await waitFor(() => expect(screen.getByText("保存失败，请重试")).toHaveClass("is-error"));
  });
});
