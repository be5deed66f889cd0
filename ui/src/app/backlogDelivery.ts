import {
  describeDeviceTokens,
  erpTokenAddress,
  latestSession,
  listWaitingSessions,
  loadDeviceToken,
  SessionRepository,
} from "../bridge";
import { BacklogDelivery, conflictReportExporter } from "../erp";

/** Delivery of every waiting session nobody works on, as the store lists them. */
export function createBacklogDelivery(): BacklogDelivery {
  return new BacklogDelivery({
    waitingSessions: listWaitingSessions,
    latestResumable: latestSession,
    tokenAddresses: async () =>
      new Set((await describeDeviceTokens()).flatMap((token) => token.erpBaseUrl ?? [])),
    addressOf: erpTokenAddress,
    // The listing and marking commands name their session; the bound id is never used.
    repository: new SessionRepository(""),
    deviceToken: loadDeviceToken,
    exporter: conflictReportExporter,
  });
}
