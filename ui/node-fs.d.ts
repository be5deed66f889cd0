// vite.config.ts runs in Node and reads one file; the page itself has no Node types.
declare module "node:fs" {
  export function readFileSync(path: URL, encoding: "utf8"): string;
}

// The first frame's build step (tools/firstFrame.ts) renders the setup screen in a window of its own.
declare module "jsdom" {
  export class JSDOM {
    constructor(html: string, options: { url: string });
    readonly window: Window & typeof globalThis;
  }
}
