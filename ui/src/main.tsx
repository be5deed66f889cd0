import "./styles/app.css";
import { mountApp } from "./app/AppRoot";

async function start() {
  if (__KAVRI_PREVIEW__) {
    const { installPreviewHost } = await import("./preview/previewHost");
    installPreviewHost();
  }
  // index.html already draws the setup screen, and its loader adds this script once that is on
  // screen: the live screen replaces it at once.
  mountApp(document);
}

void start();
