import "./styles/app.css";
import { mountApp } from "./app/AppRoot";
import { afterNextFrame } from "./app/later";

async function start() {
  if (__KAVRI_PREVIEW__) {
    const { installPreviewHost } = await import("./preview/previewHost");
    installPreviewHost();
  }
  // index.html already draws the setup screen; the live one replaces it once that is on screen.
  afterNextFrame(() => mountApp(document));
}

void start();
