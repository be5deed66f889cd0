// The seam between the setup screen and customer mode. Customer mode proper
// replaces the placeholder below; AppRoot only calls `renderCustomerMode`.

import type { ReactNode } from "react";
import type { ReadySelection } from "./readySelection";

export function CustomerModePlaceholder({ selection }: { selection: ReadySelection }) {
  return (
    <main className="app-shell customer-mode-placeholder">
      <header className="app-header">
        <span>KAVRI SELECT</span>
      </header>
      <div className="setup-panel">
        <p className="eyebrow">客户选片模式</p>
        <h1>{selection.session.orderId}</h1>
      </div>
    </main>
  );
}

export function renderCustomerMode(selection: ReadySelection): ReactNode {
  return <CustomerModePlaceholder selection={selection} />;
}
