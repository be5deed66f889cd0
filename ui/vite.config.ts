/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The backend embeds whatever lands in dist/assets: the document, one stylesheet, the first
// script (the setup screen) and the chunks that the page imports later (customer mode), under
// fixed names. Nothing else is emitted (no public folder, no source maps).
export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: "./",
  publicDir: false,
  define: {
    // The preview build (tools/render-preview.sh) installs a fake host.
    __KAVRI_PREVIEW__: JSON.stringify(mode === "preview"),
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
