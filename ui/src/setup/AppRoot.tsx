import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

export function AppRoot() {
  return null;
}

export function mountApp(doc: Document): void {
  const rootElement = doc.getElementById("root");
  if (!rootElement) throw new Error("KAVRI SELECT root element is missing");
  createRoot(rootElement).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
