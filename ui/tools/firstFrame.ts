// Builds the window's first frame into index.html: the setup screen's starting markup inside the
// root element, and the style sheet inline, so the first frame needs neither a script nor a
// second file. A small loader adds the entry script once that frame is on screen; the entry then
// replaces the markup with the same screen, live (app/AppRoot.tsx, main.tsx).
import react from "@vitejs/plugin-react";
import { JSDOM } from "jsdom";
import { type Plugin, type ResolvedConfig, runnerImport } from "vite";
import { loadAfterFirstFrame } from "../src/app/loadAfterFirstFrame.ts";

const ROOT = '<div id="root"></div>';
const ENTRY = "./assets/index.js";
// The entry's tag as Vite writes it; the loader adds the same script later.
const ENTRY_TAG = `<script type="module" crossorigin src="${ENTRY}"></script>`;
const LOADER = "assets/boot.js";

/** The markup app/firstFrame.tsx renders, in a window as bare as a fresh device's. */
async function renderFirstFrame(config: ResolvedConfig): Promise<string> {
  const { window } = new JSDOM("<!doctype html>", { url: "http://localhost/" });
  const globals = globalThis as Record<string, unknown>;
  const saved = { window: globals.window, document: globals.document };
  Object.assign(globals, { window, document: window.document });
  try {
    const { module } = await runnerImport<{ firstFrameMarkup: () => string }>(
      `${config.root}/src/app/firstFrame.tsx`,
      {
        configFile: false,
        root: config.root,
        define: config.define,
        plugins: [react()],
        logLevel: "silent",
      },
    );
    return module.firstFrameMarkup();
  } finally {
    Object.assign(globals, saved);
    window.close();
  }
}

export function firstFrame(): Plugin {
  let config: ResolvedConfig;
  return {
    name: "kavri-first-frame",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    buildStart() {
      this.emitFile({
        type: "asset",
        fileName: LOADER,
        source: `(${loadAfterFirstFrame.toString()})(${JSON.stringify(ENTRY)});\n`,
      });
    },
    transformIndexHtml: {
      order: "post",
      async handler(html, { bundle }) {
        if (bundle === undefined || !html.includes(ROOT)) {
          throw new Error("index.html has no empty root element to draw the first frame in");
        }
        const markup = await renderFirstFrame(config);
        let page = html.replace(ROOT, `<div id="root" inert>${markup}</div>`);
        // The style sheet inline: a linked one would hold the first frame until it is fetched.
        for (const [name, file] of Object.entries(bundle)) {
          if (file.type !== "asset" || !name.endsWith(".css")) continue;
          const link = new RegExp(`<link rel="stylesheet"[^>]*href="\\./${name}">`);
          if (!link.test(page)) throw new Error(`index.html does not link ${name}`);
          page = page.replace(link, () => `<style>${String(file.source)}</style>`);
          delete bundle[name];
        }
        // The entry waits for the first frame: its loader neither holds the document back nor
        // competes with that frame.
        if (!page.includes(ENTRY_TAG)) throw new Error(`index.html does not load ${ENTRY}`);
        return page.replace(ENTRY_TAG, () => `<script async src="./${LOADER}"></script>`);
      },
    },
  };
}
