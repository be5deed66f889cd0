// The seam between the setup screen and customer mode: AppRoot only calls
// `renderCustomerMode` with the selection the setup screen handed over.

import type { ReactNode } from "react";
import { CustomerModeHost } from "../erp/CustomerModeHost";
import type { ReadySelection } from "./readySelection";

/**
 * The locked experience, with the ERP sync when the selection has an ERP
 * connection. `onNextOrder` leaves customer mode for the next order's setup.
 */
export function renderCustomerMode(selection: ReadySelection, onNextOrder?: () => void): ReactNode {
  return <CustomerModeHost selection={selection} onNextOrder={onNextOrder} />;
}
