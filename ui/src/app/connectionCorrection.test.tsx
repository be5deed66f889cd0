// Staff correct a mistyped device token or ERP address from the workbench's
// "ERP 设置", with the real panel, controller, worker and client, the page's
// host faked and the ERP answering through a fake fetch.

import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { loadDeviceToken, SessionRepository, toEventRecord, type SessionCache } from "../bridge";
import { commandFailure, type FakeHost, installFakeHost } from "../bridge/fakeHost";
import type { Fetcher } from "../erp/ErpClient";
import { conflictReportExporter } from "../erp/SyncWorker";
import { photos, toggleEvent } from "../erp/testing/fixtures";
import type { ReadySelection } from "../setup/readySelection";
import { MemoryStore } from "../test/memoryStore";
import { ErpSettings } from "../workbench";
import { CustomerModeHost, type ErpServices } from "./CustomerModeHost";
import type { LockedExperienceProps } from "./LockedExperience";

const SESSION_ID = "session-1";
const RIGHT_TOKEN = "right-device-token-0123456789";
const WRONG_TOKEN = "wrong-device-token-0123456789";
const RIGHT_URL = "https://erp.example/shop";
const WRONG_URL = "https://erp.exmaple/shop";
const cache: SessionCache = {
  sessionId: SESSION_ID,
  photos: [],
  readiness: { ready: true, code: "CACHE_READY" },
};

/** The status tile and the real "ERP 设置" panel, in place of the whole locked experience. */
function StatusPanelProbe(props: LockedExperienceProps) {
  return (
    <div>
      <output aria-label="sync label">{props.sync?.label}</output>
      {props.sync && <ErpSettings sync={props.sync} />}
    </div>
  );
}

let host: FakeHost;
let store: MemoryStore;
let selection: ReadySelection;
let storedToken: string;
/** What the ERP received: the URL and the bearer token of each request. */
let received: { url: string; token: string }[];
/** Event ids the ERP holds. */
let held: string[];

/** The ERP at RIGHT_URL, which takes only RIGHT_TOKEN; another host answers a web page's 404. */
const fetcher: Fetcher = async (url, init) => {
  const token = (init.headers as Record<string, string>).Authorization.replace("Bearer ", "");
  received.push({ url, token });
  if (!url.startsWith(`${RIGHT_URL}/api/`))
    return new Response("<h1>Not Found</h1>", { status: 404 });
  if (token !== RIGHT_TOKEN)
    return Response.json({ code: "DEVICE_AUTH_REQUIRED" }, { status: 401 });
  if (url.endsWith("/selection-context")) return Response.json({ order: { id: "erp-A100" } });
  if (url.endsWith("/events")) {
    const { events } = JSON.parse(init.body as string) as { events: { clientEventId: string }[] };
    held.push(...events.map((event) => event.clientEventId));
    return Response.json({ acceptedEventIds: events.map((event) => event.clientEventId) });
  }
  return Response.json({ session: {} }, { status: 201 });
};

const services: ErpServices = {
  deviceToken: loadDeviceToken,
  exporter: conflictReportExporter,
  fetcher,
};

beforeEach(() => {
  store = new MemoryStore();
  host = installFakeHost({ commands: store.commands() });
  storedToken = WRONG_TOKEN;
  host.handle("load_erp_device_token", () => storedToken);
  host.handle("store_erp_device_token", (args) => {
    storedToken = args.token as string;
    return null;
  });
  const session = store.createSession(SESSION_ID, "A100", photos(2));
  store.append(toEventRecord(SESSION_ID, toggleEvent(1)));
  store.append(toEventRecord(SESSION_ID, toggleEvent(2)));
  selection = {
    session,
    cache,
    repository: new SessionRepository(SESSION_ID),
    erpBaseUrl: RIGHT_URL,
  };
  received = [];
  held = [];
});

function showHost(erpBaseUrl = RIGHT_URL) {
  render(
    <CustomerModeHost
      selection={{ ...selection, erpBaseUrl }}
      experience={StatusPanelProbe}
      services={services}
    />,
  );
}

const label = () => screen.getByLabelText("sync label");

async function correct({ url, token }: { url?: string; token?: string }) {
  await userEvent.click(screen.getByRole("button", { name: "ERP 设置" }));
  const form = screen.getByRole("form", { name: "ERP 设置" });
  const urlField = form.querySelector<HTMLInputElement>('input[type="url"]')!;
  if (url !== undefined) {
    await userEvent.clear(urlField);
    await userEvent.type(urlField, url);
  }
  if (token !== undefined) {
    await userEvent.type(form.querySelector<HTMLInputElement>('input[type="password"]')!, token);
  }
  await userEvent.click(screen.getByRole("button", { name: "保存 ERP 设置" }));
}

describe("ERP 设置", () => {
  it("a wrong token: the right one is stored, the halt lifts, and the pending events arrive", async () => {
    showHost();
    await waitFor(() => expect(label()).toHaveTextContent("设备令牌需重新配置"));

    await correct({ token: RIGHT_TOKEN });
    expect(host.calls.filter((call) => call.command === "store_erp_device_token")).toEqual([
      { command: "store_erp_device_token", args: { token: RIGHT_TOKEN, erpBaseUrl: RIGHT_URL } },
    ]);
    await waitFor(() => expect(label()).toHaveTextContent("已回传本批记录"));
    expect(held).toEqual(["event-1", "event-2"]);
    expect(received.at(-1)).toMatchObject({ token: RIGHT_TOKEN });
    expect(screen.getByText("ERP 设置已更新，正在重新回传")).toHaveAttribute("role", "status");
    expect(store.snapshot(SESSION_ID).pendingSyncCount).toBe(0);
  });

  it("a wrong address: the session remembers the right one, and the ERP there gets the session and the events", async () => {
    storedToken = RIGHT_TOKEN;
    showHost(WRONG_URL);
    await waitFor(() => expect(label()).toHaveTextContent("ERP 拒绝了本批记录"));

    await correct({ url: `${RIGHT_URL}/` });
    await waitFor(() => expect(label()).toHaveTextContent("已回传本批记录"));
    expect(store.erpBaseUrlOf(SESSION_ID)).toBe(RIGHT_URL);
    expect(held).toEqual(["event-1", "event-2"]);
    expect(received.map((request) => new URL(request.url).host)).toEqual([
      "erp.exmaple",
      "erp.example",
      "erp.example",
      "erp.example",
    ]);
    expect(host.commandNames()).not.toContain("store_erp_device_token");
    // The form shows the address in use when opened again.
    await userEvent.click(screen.getByRole("button", { name: "ERP 设置" }));
    expect(screen.getByRole("form", { name: "ERP 设置" }).querySelector("input")).toHaveValue(
      RIGHT_URL,
    );
  });

  it.each<[string, { url?: string; token?: string }, string]>([
    [
      "an address that is not http(s)",
      { url: "ftp://erp.example" },
      "请输入以 http:// 或 https:// 开头的 ERP 服务地址",
    ],
    ["a token of 23 characters", { token: "t".repeat(23) }, "设备令牌至少 24 位"],
    ["nothing changed", {}, "地址未改动；如需更换令牌，请输入新的设备令牌"],
  ])("%s is refused in words and changes nothing", async (_, change, text) => {
    showHost();
    await waitFor(() => expect(label()).toHaveTextContent("设备令牌需重新配置"));
    const requests = received.length;

    await correct(change);
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(host.commandNames()).not.toContain("store_erp_device_token");
    expect(store.erpBaseUrlOf(SESSION_ID)).toBeNull();
    expect(label()).toHaveTextContent("设备令牌需重新配置");
    expect(received).toHaveLength(requests);
  });

  it("a credential store that refuses the token leaves the address and the halt as they were", async () => {
    host.handle("store_erp_device_token", () => {
      throw commandFailure("CREDENTIAL_STORE_ERROR", "credential store error: locked");
    });
    showHost();
    await waitFor(() => expect(label()).toHaveTextContent("设备令牌需重新配置"));
    const requests = received.length;

    await correct({ url: "https://erp.other/shop", token: RIGHT_TOKEN });
    expect(screen.getByRole("alert")).toHaveTextContent("未能保存 ERP 设置，请重试");
    expect(store.erpBaseUrlOf(SESSION_ID)).toBeNull();
    expect(label()).toHaveTextContent("设备令牌需重新配置");
    expect(received).toHaveLength(requests);
  });
});
