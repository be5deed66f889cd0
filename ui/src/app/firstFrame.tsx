// The setup screen as it starts, drawn at build time into index.html (tools/firstFrame.ts), so
// that the window's first frame needs no script. Run only by the build and tests, never shipped.
import { renderToStaticMarkup } from "react-dom/server";
import { startingApp } from "./AppRoot";

export function firstFrameMarkup(): string {
  return renderToStaticMarkup(startingApp());
}
