/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { firstFrame } from "./tools/firstFrame.ts";

// The version and the shortest device token have one place, CMakeLists.txt, which the backend's
// compiler reads too. package.json's version must say the same, or neither build nor tests run.
const cmakeLists = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
function cmakeSetting(pattern: RegExp, what: string): string {
  const value = pattern.exec(cmakeLists)?.[1];
  if (value === undefined) throw new Error(`CMakeLists.txt sets no ${what}`);
  return value;
}
const version = cmakeSetting(/^project\(\S+ VERSION (\d+\.\d+\.\d+)/m, "version");
const minDeviceTokenLength = Number(
  cmakeSetting(/^set\(KAVRI_MIN_DEVICE_TOKEN_LENGTH (\d+)\)/m, "KAVRI_MIN_DEVICE_TOKEN_LENGTH"),
);
const packageVersion = (
  JSON.parse(readFileSync(new URL("package.json", import.meta.url), "utf8")) as {
    version?: string;
  }
).version;
if (packageVersion !== version) {
  throw new Error(`ui/package.json says version ${packageVersion}, CMakeLists.txt ${version}`);
}

// The backend embeds whatever lands in dist/assets: the document, one stylesheet, the first
// script (the setup screen) and the chunks that the page imports later (customer mode), under
// fixed names. Nothing else is emitted (no public folder, no source maps).
export default defineConfig(({ mode }) => ({
  plugins: [react(), firstFrame()],
  base: "./",
  publicDir: false,
  define: {
    // The preview build (tools/render-preview.sh) installs a fake host.
    __KAVRI_PREVIEW__: JSON.stringify(mode === "preview"),
    __KAVRI_VERSION__: JSON.stringify(version),
    __KAVRI_MIN_DEVICE_TOKEN_LENGTH__: JSON.stringify(minDeviceTokenLength),
  },
  build: {
    outDir: mode === "preview" ? "dist-preview" : "dist",
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/index[extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // A limit against hangs, not a speed check: on a loaded two-core machine a screen's
    // test with many user events takes several seconds.
    testTimeout: 30_000,
  },
}));
