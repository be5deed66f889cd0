import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { type ReadySelection, SetupScreen } from "../setup";
import { CustomerModeHost } from "./CustomerModeHost";

/**
 * The setup screen until a selection is ready, then customer mode, until staff
 * start the next order after a completed one: then a fresh, empty setup screen.
 */
export function AppRoot() {
  const [selection, setSelection] = useState<ReadySelection>();
  if (selection === undefined) return <SetupScreen onReady={setSelection} />;
  return <CustomerModeHost selection={selection} onNextOrder={() => setSelection(undefined)} />;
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
