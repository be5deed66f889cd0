import { fireEvent, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useShortcutKeys } from "./useShortcutKeys";
import type { ShortcutMap } from "./model";

describe("useShortcutKeys", () => {
  it("listens only while enabled and follows a new map", () => {
    const actions = { previous: vi.fn(), next: vi.fn(), hide: vi.fn(), zoom: vi.fn() };
    const { rerender, unmount } = renderHook(
      ({ enabled, map }: { enabled: boolean; map?: ShortcutMap }) =>
        useShortcutKeys(actions, enabled, map),
      { initialProps: { enabled: false } as { enabled: boolean; map?: ShortcutMap } },
    );
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(actions.next).not.toHaveBeenCalled();

    rerender({ enabled: true });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(actions.next).toHaveBeenCalledTimes(1);

    rerender({ enabled: true, map: { next: "N" } });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "n" });
    expect(actions.next).toHaveBeenCalledTimes(2);

    unmount();
    fireEvent.keyDown(window, { key: "n" });
    expect(actions.next).toHaveBeenCalledTimes(2);
  });
});
