import "./styles/app.css";
import { mountApp } from "./app/AppRoot";

async function start() {
  if (__KAVRI_PREVIEW__) {
    const { installPreviewHost } = await import("./preview/previewHost");
    installPreviewHost();
  }
  mountApp(document);
}

void start();
