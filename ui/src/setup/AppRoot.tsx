import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { renderCustomerMode } from "./customerMode";
import type { ReadySelection } from "./readySelection";
import { SetupScreen } from "./SetupScreen";

/**
 * The setup screen until a selection is ready, then customer mode, until staff
 * start the next order after a completed one: then a fresh, empty setup screen.
 */
export function AppRoot() {
  const [selection, setSelection] = useState<ReadySelection>();
  if (selection === undefined) return <SetupScreen onReady={setSelection} />;
  return renderCustomerMode(selection, () => setSelection(undefined));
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
