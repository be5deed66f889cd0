// Customer-mode scenarios of the preview build: the setup screen's resume card
// is clicked, and the page is then driven to one screen of customer mode.
// Photos are drawn on a canvas, so the page needs no files at all.
//   viewer, viewer-zoomed, viewer-failed, empty, unlock,
//   workbench-selection, workbench-compare, workbench-hidden, workbench-settings

import { installFakeHost } from "../bridge/fakeHost";
import { makeCache, makePhotos, makeSnapshot } from "../bridge/fixtures";
import type {
  CacheManifest,
  LocalSessionSnapshot,
  SessionCache,
  UiSelectionEvent,
} from "../bridge";

export const CUSTOMER_SCENARIOS = [
  "viewer",
  "viewer-zoomed",
  "viewer-failed",
  "empty",
  "unlock",
  "workbench-selection",
  "workbench-compare",
  "workbench-hidden",
  "workbench-settings",
] as const;

type CustomerScenario = (typeof CUSTOMER_SCENARIOS)[number];

export function isCustomerScenario(scenario: string): scenario is CustomerScenario {
  return (CUSTOMER_SCENARIOS as readonly string[]).includes(scenario);
}

const SOURCE_WIDTH = 3000;
const SOURCE_HEIGHT = 2000;
const TILE = 512;

function previewSession(scenario: CustomerScenario): LocalSessionSnapshot {
  const notes: Record<number, string> = { 2: "加修眼镜反光", 5: "背景去杂物", 11: "闭眼，换一张" };
  const photos = makePhotos(36).map((photo) => ({
    ...photo,
    displayName: `KV0418_${String(photo.sequenceNumber).padStart(4, "0")}.jpg`,
    note: notes[photo.sequenceNumber] ?? "",
    state:
      scenario === "empty" || [4, 11, 17, 23, 30].includes(photo.sequenceNumber)
        ? ("hidden" as const)
        : ("kept" as const),
  }));
  return makeSnapshot({
    orderId: "KV-2026-0418",
    photos,
    lastSequence: 5,
    pendingSyncCount: 5,
  });
}

function previewCache(session: LocalSessionSnapshot): SessionCache {
  const cache = makeCache(session);
  const tiles: CacheManifest["tiles"] = [];
  for (let y = 0; y < SOURCE_HEIGHT; y += TILE) {
    for (let x = 0; x < SOURCE_WIDTH; x += TILE) {
      const width = Math.min(TILE, SOURCE_WIDTH - x);
      const height = Math.min(TILE, SOURCE_HEIGHT - y);
      tiles.push({
        x,
        y,
        width,
        height,
        entry: { path: `tile-${x}-${y}`, byteLength: 0, blake3: "" },
      });
    }
  }
  return {
    ...cache,
    photos: cache.photos.map((photo) => ({
      ...photo,
      sourceWidth: SOURCE_WIDTH,
      sourceHeight: SOURCE_HEIGHT,
      tiles: tiles.map((tile) => ({
        ...tile,
        entry: { ...tile.entry, path: `${photo.screenPreview.path}#${tile.entry.path}` },
      })),
    })),
  };
}

/** A warm, photo-like picture with the photo's number on it. */
function drawPhoto(
  label: string,
  hue: number,
  width: number,
  height: number,
  tileAt?: [number, number],
) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return "";
  const [offsetX, offsetY] = tileAt ?? [0, 0];
  const scale = tileAt ? 1 : width / SOURCE_WIDTH;
  context.setTransform(scale, 0, 0, scale, -offsetX, -offsetY);
  const sky = context.createLinearGradient(0, 0, 0, SOURCE_HEIGHT);
  sky.addColorStop(0, `hsl(${hue} 35% 62%)`);
  sky.addColorStop(1, `hsl(${hue + 30} 30% 22%)`);
  context.fillStyle = sky;
  context.fillRect(0, 0, SOURCE_WIDTH, SOURCE_HEIGHT);
  context.fillStyle = `hsl(${hue + 180} 20% 30%)`;
  context.beginPath();
  context.ellipse(1500, 1900, 1300, 700, 0, 0, Math.PI * 2);
  context.fill();
  context.fillStyle = "#f6e7cf";
  context.beginPath();
  context.arc(1500, 900, 260, 0, Math.PI * 2);
  context.fill();
  context.fillStyle = "#ffffffcc";
  context.font = "600 160px sans-serif";
  context.textAlign = "center";
  context.fillText(label, 1500, 1500);
  for (let x = 0; x < SOURCE_WIDTH; x += 200) {
    context.fillStyle = "#00000022";
    context.fillRect(x, 0, 2, SOURCE_HEIGHT);
  }
  return canvas.toDataURL("image/jpeg", 0.85);
}

function pictureUrls(session: LocalSessionSnapshot, failedPath: string | undefined) {
  const made = new Map<string, string>();
  const hueOf = (path: string) =>
    (session.photos.findIndex((photo) => path.includes(photo.photoKey)) * 47) % 360;
  return (path: string): string => {
    if (path === failedPath) return "asset://localhost/missing.jpg";
    let url = made.get(path);
    if (url === undefined) {
      const [previewPath, tileName] = path.split("#");
      const photo = session.photos.find((candidate) => previewPath!.includes(candidate.photoKey));
      const label = `#${photo?.sequenceNumber ?? 0}`;
      if (tileName) {
        const [, x, y] = tileName.split("-").map(Number) as [number, number, number];
        url = drawPhoto(label, hueOf(path), TILE, TILE, [x, y]);
      } else {
        url = drawPhoto(label, hueOf(path), 1440, 960);
      }
      made.set(path, url);
    }
    return url;
  };
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function findButton(text: string): HTMLButtonElement | undefined {
  return [...document.querySelectorAll("button")].find((button) => button.textContent === text);
}

function clickButton(text: string): void {
  findButton(text)?.click();
}

/** Polls until the condition holds or two seconds have passed. */
async function until(condition: () => boolean): Promise<void> {
  for (let waited = 0; waited < 2000 && !condition(); waited += 20) await pause(20);
}

function pressKey(key: string, init: KeyboardEventInit = {}): void {
  window.dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );
}

function typeInto(input: HTMLInputElement | null, value: string): void {
  if (!input) return;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function pointer(type: string, target: Element, x: number, y: number): void {
  target.dispatchEvent(
    new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1 }),
  );
}

async function drive(scenario: CustomerScenario): Promise<void> {
  await until(() => findButton("继续上次选片") !== undefined);
  clickButton("继续上次选片");
  await until(() => document.querySelector(".viewer-viewport") !== null);
  await pause(100);
  if (scenario === "viewer" || scenario === "viewer-failed" || scenario === "empty") return;
  if (scenario === "viewer-zoomed") {
    pressKey("ArrowRight");
    await pause(50);
    pressKey(" ");
    await pause(200);
    const stage = document.querySelector(".viewer-stage");
    if (stage) {
      pointer("pointerdown", stage, 700, 450);
      pointer("pointermove", stage, 900, 600);
      pointer("pointerup", stage, 900, 600);
    }
    return;
  }
  pressKey("A", { ctrlKey: true, shiftKey: true });
  await pause(100);
  if (scenario === "unlock") {
    typeInto(document.querySelector<HTMLInputElement>(".unlock-sheet input"), "1234");
    await pause(20);
    clickButton("解锁管理模式");
    await pause(200);
    return;
  }
  typeInto(document.querySelector<HTMLInputElement>(".unlock-sheet input"), "kavri-2026");
  await pause(20);
  clickButton("解锁管理模式");
  await pause(200);
  const tab = {
    "workbench-compare": "对比",
    "workbench-hidden": "已隐藏",
    "workbench-settings": "设置",
  };
  if (scenario in tab) clickButton(tab[scenario as keyof typeof tab]);
  if (scenario === "workbench-hidden") {
    await pause(50);
    clickButton("恢复 KV0418_0017.jpg");
  }
}

export function installCustomerScenario(scenario: CustomerScenario): void {
  let session = previewSession(scenario);
  const cache = previewCache(session);
  const failedPath = scenario === "viewer-failed" ? cache.photos[0]!.screenPreview.path : undefined;
  const host = installFakeHost({
    commands: {
      load_latest_resumable_session: () => session,
      load_session_cache: () => cache,
      enter_customer_lock: () => null,
      leave_customer_lock: () => null,
      verify_admin_password: ({ password }) => password === "kavri-2026",
      load_session_snapshot: () => session,
      append_selection_event: ({ event }) => {
        const record = event as {
          sequenceNumber: number;
          eventType: UiSelectionEvent["type"];
          photoKey: string | null;
        };
        const photos = session.photos.map((photo) =>
          photo.photoKey !== record.photoKey
            ? photo
            : {
                ...photo,
                state:
                  record.eventType === "photo_hidden" ? ("hidden" as const) : ("kept" as const),
              },
        );
        const hiddenCount = photos.filter((photo) => photo.state === "hidden").length;
        session = {
          ...session,
          photos,
          hiddenCount,
          keptCount: photos.length - hiddenCount,
          lastSequence: record.sequenceNumber,
          pendingSyncCount: session.pendingSyncCount + 1,
        };
        return session;
      },
    },
  });
  host.assetUrl = pictureUrls(session, failedPath);
  void drive(scenario);
}
