// vite.config.ts runs in Node and reads one file; the page itself has no Node types.
declare module "node:fs" {
  export function readFileSync(path: URL, encoding: "utf8"): string;
}
