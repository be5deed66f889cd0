// What start-up loads before the setup screen paints: index.html, which draws the setup screen
// itself (its markup, the style sheet inline), and a loader that adds the first script once that
// frame is on screen. The first script must hold the setup screen and nothing of customer mode,
// which comes in chunks fetched later.
import { act } from "@testing-library/react";
import { build, type Rolldown } from "vite";
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../bridge/fakeHost";
import { LIVE_MARK, mountApp } from "./AppRoot";

type Output = Rolldown.OutputChunk | Rolldown.OutputAsset;

let built: Promise<Output[]> | undefined;
/** The production build, made once for the file. */
function bundle(): Promise<Output[]> {
  built ??= build({ configFile: "vite.config.ts", logLevel: "silent", build: { write: false } })
    .then((output) => (Array.isArray(output) ? output : [output]))
    .then((outputs) => outputs.flatMap((result) => ("output" in result ? result.output : [])));
  return built;
}

const chunksOf = (outputs: Output[]) =>
  outputs.filter((file): file is Rolldown.OutputChunk => file.type === "chunk");
const sourcePath = (id: string) => id.replace(/^.*\/ui\//, "");

/**
 * Markup to compare: attributes in name order and React's generated ids named by their order of
 * appearance, neither of which is the same between the server and the client renderer.
 */
function canonical(root: Element): string {
  const copy = root.cloneNode(true) as Element;
  const ids = new Map<string, string>();
  const sameId = (id: string) => {
    if (!ids.has(id)) ids.set(id, `id${ids.size}`);
    return ids.get(id)!;
  };
  for (const element of copy.querySelectorAll("*")) {
    const attributes = [...element.attributes].map(({ name, value }) => [name, value] as const);
    for (const [name] of attributes) element.removeAttribute(name);
    for (const [name, value] of attributes.sort(([a], [b]) => a.localeCompare(b))) {
      element.setAttribute(name, value.replace(/_[rR]_\w+_/g, sameId));
    }
  }
  return copy.innerHTML;
}

describe("the page's scripts", () => {
  it("keep customer mode out of the first script and serve every chunk as a script", async () => {
    const chunks = chunksOf(await bundle());
    const [entry, ...others] = [...chunks].sort((a, b) => Number(b.isEntry) - Number(a.isEntry));
    const first = entry!.moduleIds.map(sourcePath);
    expect(entry!.fileName).toBe("assets/index.js");
    expect(first).toContain("src/setup/SetupScreen.tsx");
    for (const later of [
      /^src\/viewer\//,
      /^src\/workbench\//,
      /^src\/shortcuts\//,
      /^src\/export\//,
      /^src\/app\/(CustomerModeHost|LockedExperience|firstFrame)\.tsx$/,
      /^src\/erp\/(SyncWorker|SyncController|BacklogDelivery|verifiedCompletion)\.ts$/,
      /react-dom\/server/,
    ]) {
      expect(first.filter((id) => later.test(id))).toEqual([]);
    }
    const customerMode = others.find((chunk) =>
      chunk.moduleIds.map(sourcePath).includes("src/app/CustomerModeHost.tsx"),
    );
    expect(customerMode?.isDynamicEntry).toBe(true);
    // The host embeds dist/ and serves a file's type by its name.
    for (const chunk of chunks) expect(chunk.fileName).toMatch(/^assets\/[\w-]+\.js$/);
  }, 120_000);
});

describe("the page's first frame", () => {
  it("loads the entry script only once the frame is on screen", async () => {
    const loader = (await bundle()).find((file) => file.fileName === "assets/boot.js");
    const source = loader?.type === "asset" ? String(loader.source) : "";
    const frames: FrameRequestCallback[] = [];
    const frame = vi
      .spyOn(window, "requestAnimationFrame")
      .mockImplementation((callback) => frames.push(callback));
    try {
      // As the document runs it: a classic script, with nothing of the build in scope.
      new Function(source)();
      const entry = () => document.head.querySelector('script[src="./assets/index.js"]');
      frames.shift()?.(0);
      expect(entry()).toBeNull();
      frames.shift()?.(16);
      expect(entry()).toMatchObject({ type: "module" });
      expect(frames).toEqual([]);
    } finally {
      frame.mockRestore();
      document.head.replaceChildren();
    }
  }, 120_000);

  it("is the setup screen the script then shows live, drawn with no script or other file", async () => {
    const outputs = await bundle();
    const page = outputs.find((file) => file.fileName === "index.html");
    const html = page?.type === "asset" ? String(page.source) : "";
    const built = new DOMParser().parseFromString(html, "text/html");
    // Nothing but the document itself before the first frame: no style sheet to fetch, and a
    // script that holds neither the parser nor DOMContentLoaded back.
    expect(outputs.map((file) => file.fileName).filter((name) => !name.endsWith(".js"))).toEqual([
      "index.html",
    ]);
    expect(built.querySelectorAll('link[rel="stylesheet"]')).toHaveLength(0);
    expect(built.head.querySelector("style:last-of-type")?.textContent).toContain(".setup-form");
    const scripts = [...built.querySelectorAll("script")];
    expect(
      scripts.map((script) => [
        script.getAttribute("src"),
        script.type,
        script.hasAttribute("async"),
      ]),
    ).toEqual([["./assets/boot.js", "", true]]);

    const drawn = built.getElementById("root")!;
    expect(drawn.hasAttribute("inert")).toBe(true);
    expect(drawn.querySelector("h1")?.textContent).toBe("卡维店内选片系统");
    // Loaded again under the customer lock, the window marks the document: the drawn setup
    // screen, staff's, stays hidden until the live page has drawn the customer's.
    const visibility = (locked: boolean) => {
      const view = new DOMParser().parseFromString(html, "text/html");
      view.documentElement.toggleAttribute("data-customer-lock", locked);
      document.documentElement.replaceWith(document.adoptNode(view.documentElement));
      return getComputedStyle(document.getElementById("root")!).visibility;
    };
    expect([visibility(true), visibility(false)]).toEqual(["hidden", "visible"]);

    // The live screen replaces it with the same markup and takes input from then on.
    installFakeHost({ commands: { load_latest_resumable_session: () => null } });
    document.body.replaceChildren(document.adoptNode(drawn));
    const drawnMarkup = canonical(drawn);
    const drawnForm = drawn.querySelector("form");
    await act(async () => mountApp(document));
    const live = document.getElementById("root")!;
    expect(live.hasAttribute("inert")).toBe(false);
    expect(performance.getEntriesByName(LIVE_MARK)).toHaveLength(1);
    expect(live.querySelector("form")).not.toBe(drawnForm);
    expect(canonical(live)).toBe(drawnMarkup);
  }, 120_000);
});
