import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { defaultShortcuts, shortcutStorageKey } from "./model";
import { ShortcutSettings } from "./ShortcutSettings";

function renderSettings(value = defaultShortcuts("macos")) {
  const onChange = vi.fn();
  render(<ShortcutSettings platform="macos" value={value} onChange={onChange} />);
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const save = () => fireEvent.click(screen.getByRole("button", { name: "保存快捷键" }));
  return { onChange, field, save };
}

describe("ShortcutSettings", () => {
  it("shows the seven fields in order inside the named section", () => {
    renderSettings();
    const section = screen.getByRole("region", { name: "快捷键设置" });
    expect(section).toHaveClass("shortcut-settings");
    const labels = [...section.querySelectorAll("label span")].map((span) => span.textContent);
    expect(labels).toEqual([
      "上一张",
      "下一张",
      "删掉当前照片",
      "查看 100% 细节",
      "打开管理入口",
      "照片总览",
      "对比",
    ]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("saves a valid map in canonical form, keeping the members without a field", () => {
    const { onChange, field, save } = renderSettings();
    fireEvent.change(field("上一张"), { target: { value: "arrowup" } });
    fireEvent.change(field("删掉当前照片"), { target: { value: "del" } });
    save();
    // "arrowup" has no alias, so its canonical form is the text as typed.
    const expected = { ...defaultShortcuts("macos"), previous: "arrowup", hide: "Delete" };
    expect(onChange).toHaveBeenCalledWith(expected);
    expect(JSON.parse(localStorage.getItem(shortcutStorageKey("macos"))!)).toEqual(expected);
    expect(screen.getByRole("status")).toHaveTextContent("已保存，返回客户模式后立即生效");
    expect(screen.getByRole("status")).not.toHaveClass("is-error");
  });

  it.each([
    ["a conflict with compare", "查看 100% 细节", "C", "快捷键重复，请重新设置"],
    ["a reserved combination", "删掉当前照片", "cmd+q", "该快捷键不可用，请重新设置"],
    ["a value without a key", "下一张", "Shift", "该快捷键不可用，请重新设置"],
  ])("refuses %s without saving", (_, label, value, message) => {
    const { onChange, field, save } = renderSettings();
    fireEvent.change(field(label), { target: { value } });
    save();
    expect(onChange).not.toHaveBeenCalled();
    expect(localStorage.getItem(shortcutStorageKey("macos"))).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(message);
    // Shown in the error colour, not the confirmation colour.
    expect(screen.getByRole("status")).toHaveClass("settings-message", "is-error");
    fireEvent.change(field(label), { target: { value: value + "x" } });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("hands the map on but reports a failing storage write", () => {
    const { onChange, save } = renderSettings();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    save();
    setItem.mockRestore();
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status")).toHaveTextContent("该快捷键不可用，请重新设置");
  });

  it("restores the defaults without saving", () => {
    const { onChange, field } = renderSettings({ ...defaultShortcuts("macos"), next: "N" });
    fireEvent.click(screen.getByRole("button", { name: "恢复默认" }));
    expect(field("下一张").value).toBe("→");
    expect(onChange).not.toHaveBeenCalled();
  });

  it("shows key names in people's words and takes them back as they are shown", () => {
    const onChange = vi.fn();
    render(
      <ShortcutSettings
        platform="windows"
        value={defaultShortcuts("windows")}
        onChange={onChange}
      />,
    );
    const shown = ["上一张", "下一张", "删掉当前照片", "查看 100% 细节", "打开管理入口"].map(
      (label) => (screen.getByLabelText(label) as HTMLInputElement).value,
    );
    expect(shown).toEqual(["←", "→", "Delete", "空格", "Ctrl+Shift+A"]);
    // The old spellings are still accepted and come back in the new words.
    fireEvent.change(screen.getByLabelText("下一张"), { target: { value: "control+arrowright" } });
    fireEvent.click(screen.getByRole("button", { name: "保存快捷键" }));
    expect(onChange).toHaveBeenCalledWith({
      ...defaultShortcuts("windows"),
      next: "Control+ArrowRight",
    });
    expect((screen.getByLabelText("下一张") as HTMLInputElement).value).toBe("Ctrl+→");
  });
});
