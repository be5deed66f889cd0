// Builds the window's first frame into index.html: the setup screen's starting markup inside the
// root element, and the style sheet inline, so the first frame needs neither a script nor a
// second file. The entry script loads without holding the document back and replaces the markup
// with the same screen, live, once that frame is on screen (app/AppRoot.tsx, main.tsx).
import react from "@vitejs/plugin-react";
import { JSDOM } from "jsdom";
import { type Plugin, type ResolvedConfig, runnerImport } from "vite";

const ROOT = '<div id="root"></div>';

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
        // A module script holds DOMContentLoaded back until it has run; this one must not.
        return page.replace(
          '<script type="module" crossorigin',
          '<script type="module" async crossorigin',
        );
      },
    },
  };
}
