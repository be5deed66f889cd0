import { latestSession, loadDeviceToken, readErpConnections, SessionRepository } from "../bridge";
import { BacklogDelivery, conflictReportExporter } from "../erp";

/** Delivery of the sessions that were given up, from the store and the ERP connection memory. */
export function createBacklogDelivery(): BacklogDelivery {
  return new BacklogDelivery({
    connections: readErpConnections,
    latestResumable: latestSession,
    // The listing and marking commands name their session; the bound id is never used.
    repository: new SessionRepository(""),
    deviceToken: loadDeviceToken,
    exporter: conflictReportExporter,
  });
}
