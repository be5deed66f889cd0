import { act, render, screen, waitFor } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { loadDeviceToken, SessionRepository, type SessionCache } from "../bridge";
import { commandFailure, type FakeHost, installFakeHost } from "../bridge/fakeHost";
import { conflictReportExporter, type Fetcher } from "../erp";
import { photos, toggleEvent } from "../erp/testing/fixtures";
import { MemoryStore } from "../test/memoryStore";
import type { ReadySelection } from "../setup";
import { CustomerModeHost, type ErpServices } from "./CustomerModeHost";
import type { LockedExperienceProps } from "./LockedExperience";

const SESSION_ID = "session-1";
const cache: SessionCache = {
  sessionId: SESSION_ID,
  photos: [],
  readiness: { ready: true, code: "CACHE_READY" },
};

/** Shows what customer mode hands over, in place of the locked experience. */
function ExperienceProbe(props: LockedExperienceProps) {
  return (
    <div>
      <output aria-label="sync label">{props.sync ? props.sync.label : "no sync"}</output>
      <output aria-label="order">{props.session.orderId}</output>
      {props.sync && (
        <button type="button" onClick={() => props.sync!.runNow()}>
          立即同步 ERP
        </button>
      )}
    </div>
  );
}

let host: FakeHost;
let selection: ReadySelection;
let erpRequests: string[];
let erpAnswer: (url: string) => Response;

const healthyErp = (url: string): Response => {
  if (url.endsWith("/selection-context")) return Response.json({ order: { id: "erp-A100" } });
  return Response.json({}, { status: 201 });
};

const fetcher: Fetcher = async (url) => {
  erpRequests.push(url);
  return erpAnswer(url);
};

const services: ErpServices = {
  deviceToken: loadDeviceToken,
  exporter: conflictReportExporter,
  fetcher,
};

const pendingListings = () =>
  host.commandNames().filter((name) => name === "list_pending_sync_events").length;

beforeEach(() => {
  const store = new MemoryStore();
  host = installFakeHost({ commands: store.commands() });
  host.handle("load_erp_device_token", () => "device-token-0123456789abcdef");
  selection = {
    session: store.createSession(SESSION_ID, "A100", photos(2)),
    cache,
    repository: new SessionRepository(SESSION_ID),
    erpBaseUrl: "https://erp.example/shop",
  };
  erpRequests = [];
  erpAnswer = healthyErp;
});

describe("CustomerModeHost", () => {
  it("runs without ERP when the selection has no base URL", async () => {
    render(
      <CustomerModeHost
        selection={{ ...selection, erpBaseUrl: undefined }}
        experience={ExperienceProbe}
        services={services}
      />,
    );
    expect(screen.getByLabelText("order")).toHaveTextContent("A100");
    expect(screen.getByLabelText("sync label")).toHaveTextContent("no sync");
    expect(screen.queryByRole("button", { name: "立即同步 ERP" })).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.commandNames()).toEqual([]);
    expect(erpRequests).toEqual([]);
  });

  it("runs at once, every 10 seconds, when back online and on the button", async () => {
    const setInterval = vi.spyOn(window, "setInterval");
    const { unmount } = render(
      <CustomerModeHost selection={selection} experience={ExperienceProbe} services={services} />,
    );
    await waitFor(() =>
      expect(screen.getByLabelText("sync label")).toHaveTextContent("已与 ERP 同步"),
    );
    expect(erpRequests).toEqual([
      "https://erp.example/shop/api/orders/A100/selection-context",
      "https://erp.example/shop/api/photo-selection-sessions",
    ]);
    expect(host.commandNames()).toContain("load_erp_device_token");
    const listingsAtStart = pendingListings();

    const timerCall = setInterval.mock.calls.find(([, delay]) => delay === 10_000);
    expect(timerCall).toBeDefined();
    act(() => (timerCall![0] as () => void)());
    await waitFor(() => expect(pendingListings()).toBe(listingsAtStart + 1));

    act(() => void window.dispatchEvent(new Event("online")));
    await waitFor(() => expect(pendingListings()).toBe(listingsAtStart + 2));

    await userEvent.click(screen.getByRole("button", { name: "立即同步 ERP" }));
    await waitFor(() => expect(pendingListings()).toBe(listingsAtStart + 3));

    unmount();
    window.dispatchEvent(new Event("online"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(pendingListings()).toBe(listingsAtStart + 3);
  });

  it("shows the queued text while the ERP cannot be reached", async () => {
    erpAnswer = () => {
      throw new TypeError("network down");
    };
    render(
      <CustomerModeHost selection={selection} experience={ExperienceProbe} services={services} />,
    );
    await waitFor(() =>
      expect(screen.getByLabelText("sync label")).toHaveTextContent("网络不可用，已排队"),
    );
  });

  it("keeps the halt's text after later runs", async () => {
    erpAnswer = () => Response.json({ code: "DEVICE_AUTH_REQUIRED" }, { status: 401 });
    render(
      <CustomerModeHost selection={selection} experience={ExperienceProbe} services={services} />,
    );
    await waitFor(() =>
      expect(screen.getByLabelText("sync label")).toHaveTextContent("设备令牌需重新配置"),
    );
    const requests = erpRequests.length;
    await userEvent.click(screen.getByRole("button", { name: "立即同步 ERP" }));
    await waitFor(() =>
      expect(screen.getByLabelText("sync label")).toHaveTextContent("设备令牌需重新配置"),
    );
    expect(erpRequests).toHaveLength(requests);
  });

  it("keeps retrying, sending nothing, while the keychain holds no device token", async () => {
    host.handle("load_erp_device_token", () => {
      throw commandFailure("CREDENTIAL_STORE_ERROR", "credential store error: no token");
    });
    render(
      <CustomerModeHost selection={selection} experience={ExperienceProbe} services={services} />,
    );
    await waitFor(() =>
      expect(screen.getByLabelText("sync label")).toHaveTextContent("网络不可用，已排队"),
    );
    expect(erpRequests).toEqual([]);
  });

  it("after each run the session's owner holds the store's count of undelivered events", async () => {
    const memory = new MemoryStore();
    host = installFakeHost({ commands: memory.commands() });
    host.handle("load_erp_device_token", () => "device-token-0123456789abcdef");
    memory.createSession(SESSION_ID, "A100", photos(2));
    const repository = memory.repository(SESSION_ID);
    await repository.appendEvent(toggleEvent(1));
    const handedOver = await repository.appendEvent(toggleEvent(2));
    expect(handedOver.pendingSyncCount).toBe(2);
    erpAnswer = (url) =>
      url.endsWith("/events")
        ? Response.json({ acceptedEventIds: ["event-1", "event-2"] })
        : healthyErp(url);

    function PendingProbe(props: LockedExperienceProps) {
      const session = useSyncExternalStore(props.owner!.subscribe, props.owner!.getSnapshot);
      return <output aria-label="pending">{session.pendingSyncCount}</output>;
    }
    render(
      <CustomerModeHost
        selection={{ ...selection, session: handedOver }}
        experience={PendingProbe}
        services={services}
      />,
    );
    expect(screen.getByLabelText("pending")).toHaveTextContent("2");
    await waitFor(() => expect(memory.snapshot(SESSION_ID).pendingSyncCount).toBe(0));
    await waitFor(() => expect(screen.getByLabelText("pending")).toHaveTextContent("0"));
  });

  it("shows the locked experience by default", async () => {
    host.handle("enter_customer_lock", () => null);
    const { container } = render(
      <CustomerModeHost selection={{ ...selection, erpBaseUrl: undefined }} />,
    );
    expect(container.querySelector(".locked-experience")).not.toBeNull();
    await waitFor(() => expect(host.commandNames()).toContain("enter_customer_lock"));
  });
});
