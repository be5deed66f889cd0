// Customer mode with its ERP wiring: when the selection has an ERP base URL,
// one client and one sync worker for the rest of the run, runs at start,
// every 10 seconds, when the window is back online and on the staff button,
// and the sync handle given to the locked experience.

import { type ComponentType, useEffect, useMemo, useState } from "react";
import {
  loadDeviceToken,
  onDeviceTokenSaved,
  type SessionEvents,
  SessionOwner,
  toAssetUrl,
} from "../bridge";
import {
  type ConflictExporter,
  type ConnectionStores,
  conflictReportExporter,
  type DeviceTokenSource,
  ErpClient,
  type Fetcher,
  STATUS_RUNNING,
  SYNC_INTERVAL_MS,
  SyncController,
  type SyncHandle,
  SyncWorker,
} from "../erp";
import type { ReadySelection } from "../setup";
import { LockedExperience, type LockedExperienceProps } from "./LockedExperience";
import { usePreparedCache } from "./usePreparedCache";

export interface ErpServices {
  deviceToken: DeviceTokenSource;
  exporter: ConflictExporter;
  /** The web view's fetch when absent. */
  fetcher?: Fetcher;
  /** Where staff's corrections go; the credential store and the session's record when absent. */
  stores?: ConnectionStores;
}

export const erpServices: ErpServices = {
  deviceToken: loadDeviceToken,
  exporter: conflictReportExporter,
};

/** The client, worker and controller of one selection, or nothing without an ERP base URL. */
export function createSyncController(
  selection: ReadySelection,
  log: SessionEvents,
  services: ErpServices = erpServices,
): SyncController | undefined {
  if (!selection.erpBaseUrl) return undefined;
  const client = new ErpClient({
    baseUrl: selection.erpBaseUrl,
    deviceToken: services.deviceToken,
    fetcher: services.fetcher,
  });
  const worker = new SyncWorker({
    repository: selection.repository,
    client,
    session: selection.session,
    exporter: services.exporter,
  });
  return new SyncController({
    worker,
    client,
    repository: selection.repository,
    log,
    ...(services.stores && { stores: services.stores }),
  });
}

export interface CustomerModeHostProps {
  selection: ReadySelection;
  /** The locked experience; replaced only in tests. */
  experience?: ComponentType<LockedExperienceProps>;
  services?: ErpServices;
  /** Leaves customer mode after a completed selection, for the next order. */
  onNextOrder?: (() => void) | undefined;
}

export function CustomerModeHost({
  selection,
  experience: Experience = LockedExperience,
  services = erpServices,
  onNextOrder,
}: CustomerModeHostProps) {
  // Built once: the client and the worker live until the application ends.
  const [owner] = useState(() => new SessionOwner(selection.session, selection.repository));
  const [controller] = useState(() => createSyncController(selection, owner, services));
  const [label, setLabel] = useState(() => controller?.label ?? "");
  const [erpBaseUrl, setErpBaseUrl] = useState(() => controller?.baseUrl ?? "");
  const { cache, preparation, regenerate } = usePreparedCache(selection);

  useEffect(() => {
    if (!controller) return undefined;
    const { repository, session } = selection;
    const unsubscribe = controller.subscribe((next) => {
      setLabel(next);
      // A finished run changed what waits for delivery: the owner learns the store's count.
      if (next !== STATUS_RUNNING) {
        repository.loadSnapshot(session.sessionId).then(owner.accept, () => undefined);
      }
    });
    // A token saved anywhere (the order list, another screen) lifts a stop for want of one.
    const stopListening = onDeviceTokenSaved(() => controller.deviceTokenSaved());
    const runFromTimer = () => controller.trigger({ manual: false });
    const runWhenOnline = () => controller.trigger({ manual: true });
    runFromTimer();
    const timer = window.setInterval(runFromTimer, SYNC_INTERVAL_MS);
    window.addEventListener("online", runWhenOnline);
    return () => {
      unsubscribe();
      stopListening();
      window.clearInterval(timer);
      window.removeEventListener("online", runWhenOnline);
    };
  }, [controller, owner, selection]);

  const sync = useMemo<SyncHandle | undefined>(
    () =>
      controller && {
        label,
        runNow: () => controller.trigger({ manual: true }),
        verifyAndComplete: () => controller.verifyAndComplete(),
        erpBaseUrl,
        updateConnection: async (change) => {
          await controller.updateConnection(change);
          setErpBaseUrl(controller.baseUrl);
        },
      },
    [controller, label, erpBaseUrl],
  );

  return (
    <Experience
      session={selection.session}
      owner={owner}
      cache={cache}
      preparation={preparation}
      onRegenerate={regenerate}
      repository={selection.repository}
      assetUrl={toAssetUrl}
      targetCount={selection.targetCount}
      sync={sync}
      excludedPaths={selection.excludedPaths}
      initialPhotoKey={selection.initialPhotoKey}
      onNextOrder={onNextOrder}
    />
  );
}
