// A fake host for looking at the page in an ordinary browser. Only the
// preview build (vite --mode preview) includes it. The "scenario" query
// parameter picks what the fake backend does:
//   fresh      nothing to resume (default)
//   resume     an unfinished selection is offered
//   failed     the form is filled in with ERP on and submitted; the folder is empty
//   preparing  the form is submitted and previews are rendering (2 of 3 done)

import { installFakeHost, type CommandHandler } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { NewLocalSession } from "../bridge";
import { installCustomerScenario, isCustomerScenario } from "./customerScenarios";
import { installOverviewBenchmark } from "./overviewBenchmark";
import { installViewerBenchmark } from "./viewerBenchmark";

const FOLDER = "/Volumes/门店NAS/2026/四月/KV-2026-0418 王女士 全家福 加洗 二十寸 相册/精修原片";

/** Sets a controlled field the way typing would. */
function typeInto(labelText: string, value: string): void {
  const label = [...document.querySelectorAll("label")].find((element) =>
    element.textContent?.includes(labelText),
  );
  const input = label?.querySelector("input");
  if (!input) return;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function clickButton(text: string): void {
  [...document.querySelectorAll("button")].find((b) => b.textContent === text)?.click();
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function fillAndSubmit(withErp: boolean): Promise<void> {
  await pause(50);
  typeInto("订单编号", "KV-2026-0418");
  typeInto("套餐张数", "30");
  typeInto("管理员密码", "kavri-2026");
  if (withErp) {
    (document.querySelector('input[type="checkbox"]') as HTMLInputElement | null)?.click();
    await pause(20);
    typeInto("ERP 服务地址", "https://erp.kavri.example/");
    typeInto("设备令牌", "d".repeat(32));
  }
  clickButton("选择照片文件夹");
  await pause(50);
  clickButton("生成高速预览");
}

export function installPreviewHost(): void {
  const scenario = new URLSearchParams(window.location.search).get("scenario") ?? "fresh";
  if (scenario === "viewer-benchmark") {
    installViewerBenchmark();
    return;
  }
  if (scenario === "overview-benchmark") {
    installOverviewBenchmark();
    return;
  }
  if (isCustomerScenario(scenario)) {
    installCustomerScenario(scenario);
    return;
  }
  const resumable = makeSnapshot({
    orderId: "KV-2026-0417",
    photos: makePhotos(48).map((photo, index) =>
      index % 7 === 3 ? { ...photo, state: "hidden" } : photo,
    ),
  });
  const never: CommandHandler = () => new Promise(() => {});
  const host = installFakeHost({
    openDialog: () => FOLDER,
    commands: {
      load_latest_resumable_session: () => (scenario === "resume" ? resumable : null),
      load_session_cache: () => makeCache(resumable),
      set_admin_password: () => null,
      store_erp_device_token: () => null,
      scan_photo_folder: () =>
        scenario === "preparing"
          ? makePhotos(3).map((photo) => ({ ...photo, relativePath: photo.displayName }))
          : [],
      create_local_session: (args) => {
        const input = args.input as NewLocalSession;
        return makeSnapshot({ sessionId: input.id, orderId: input.orderId });
      },
      prepare_session_cache: (args) => {
        const { sessionId } = args.input as { sessionId: string };
        setTimeout(() => host.emit("cache://progress", { sessionId, completed: 2, total: 3 }), 20);
        return never(args);
      },
    },
  });
  if (scenario === "failed") void fillAndSubmit(true);
  if (scenario === "preparing") void fillAndSubmit(false);
}
