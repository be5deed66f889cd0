import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makeSnapshot } from "../bridge/fixtures";
import { AppRoot, mountApp } from "./AppRoot";

describe("mountApp", () => {
  it("fails when the document has no root element", () => {
    const doc = document.implementation.createHTMLDocument("KAVRI SELECT");
    expect(() => mountApp(doc)).toThrow("KAVRI SELECT root element is missing");
  });
});

describe("AppRoot", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shows the setup screen, then customer mode after the hand-off", async () => {
    const session = makeSnapshot({ orderId: "KV-2026-0417" });
    installFakeHost({
      commands: {
        load_latest_resumable_session: () => session,
        load_session_cache: () => makeCache(session),
      },
    });
    render(<AppRoot />);
    expect(screen.getByRole("heading", { name: "卡维店内选片系统" })).toBeInTheDocument();
    vi.stubGlobal("innerWidth", 1440);
    vi.stubGlobal("innerHeight", 900);
    fireEvent.click(await screen.findByRole("button", { name: "继续上次选片" }));
    await waitFor(() =>
      expect(screen.getByRole("region", { name: "客户选片模式" })).toHaveTextContent(
        "KV-2026-0417",
      ),
    );
    expect(screen.queryByRole("heading", { name: "卡维店内选片系统" })).toBeNull();
  });
});
