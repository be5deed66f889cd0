import { useEffect, useState, useSyncExternalStore } from "react";
import { SessionOwner } from "../bridge";
import type { CacheManifest, LocalSessionSnapshot, SessionCache } from "../bridge";
import type { ShortcutMap } from "../shortcuts";
import { CustomerEventChain, type CustomerEventStore, type RetryPause } from "./customerEventChain";
import { CustomerOverview } from "./CustomerOverview";
import { previewUrl, usePreloadNeighbours } from "./previewCache";
import { useNavigation } from "./useNavigation";
import { useViewerKeys } from "./useViewerKeys";
import { useZoomPan } from "./useZoomPan";
import { cacheTilePaths } from "./viewerModel";
import { ViewerStage } from "./ViewerStage";
import { ViewerViewport } from "./ViewerViewport";

export interface CustomerViewerProps {
  initialSession: LocalSessionSnapshot;
  /**
   * The owner of the session shared with the rest of customer mode; without
   * one the viewer owns the session itself and takes over each newer
   * `initialSession`.
   */
  owner?: SessionOwner;
  cache: SessionCache;
  repository: CustomerEventStore;
  loadTiles?: (photo: CacheManifest) => Promise<string[]>;
  assetUrl?: (path: string) => string;
  keyboardEnabled?: boolean;
  onSessionChange?: (session: LocalSessionSnapshot) => void;
  shortcuts?: ShortcutMap;
  /** The package's photo count, shown in the overview when staff entered one. */
  targetCount?: number | undefined;
  /** How long a failed append waits before it is tried again; replaced in tests. */
  retryPause?: RetryPause;
  /** The photo to open on (the one last looked at); the first kept photo when absent or hidden. */
  initialPhotoKey?: string | undefined;
  /** Told the key of every photo the customer is shown. */
  onPhotoShown?: ((photoKey: string) => void) | undefined;
}

const identity = (path: string) => path;

/** The customer's view: composes navigation, zoom and pan, the preload cache and the overview. */
export function CustomerViewer({
  initialSession,
  owner: sharedOwner,
  cache,
  repository,
  loadTiles = cacheTilePaths,
  assetUrl = identity,
  keyboardEnabled = true,
  onSessionChange,
  shortcuts,
  targetCount,
  retryPause,
  initialPhotoKey,
  onPhotoShown,
}: CustomerViewerProps) {
  const [ownOwner] = useState(() => sharedOwner ?? new SessionOwner(initialSession));
  const owner = sharedOwner ?? ownOwner;
  const session = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  const [failedKey, setFailedKey] = useState<string>();
  const [chain] = useState(
    () =>
      new CustomerEventChain(
        repository,
        owner.storedSequence,
        owner.accept,
        retryPause,
        owner.setWaiting,
      ),
  );

  // Without a shared owner, a session handed in is taken over unless it is older than ours.
  useEffect(() => {
    if (!sharedOwner) ownOwner.accept(initialSession);
  }, [sharedOwner, ownOwner, initialSession]);
  // Events stored elsewhere (the workbench) move the numbering on; it never goes back.
  useEffect(() => {
    chain.raiseCounter(owner.storedSequence);
  }, [chain, owner, session]);
  useEffect(() => {
    onSessionChange?.(session);
  }, [onSessionChange, session]);

  const zoom = useZoomPan(loadTiles, assetUrl);
  const nav = useNavigation(session, cache, chain, zoom.leave, initialPhotoKey, onPhotoShown);
  const { currentKey, currentPhoto, currentCachePhoto, keptKeys } = nav;
  usePreloadNeighbours(keptKeys, currentKey, nav.cachePhotos, assetUrl);

  const loadFailed = failedKey === currentKey;
  const overviewOpen = nav.overviewFrom !== undefined;
  useViewerKeys(
    {
      previous: () => nav.move(-1),
      next: () => nav.move(1),
      hide: () => nav.hide(!loadFailed),
      zoom: () => currentCachePhoto && zoom.toggle(currentCachePhoto),
      undo: nav.undo,
      overview: nav.toggleOverview,
    },
    keyboardEnabled && currentPhoto !== undefined && !overviewOpen,
    keyboardEnabled,
    shortcuts,
  );

  if (overviewOpen && keyboardEnabled) {
    return (
      <ViewerViewport>
        <CustomerOverview
          session={session}
          cache={cache}
          assetUrl={assetUrl}
          startKey={nav.overviewFrom!}
          targetCount={targetCount}
          onOpen={nav.openFromOverview}
          onClose={nav.closeOverview}
        />
      </ViewerViewport>
    );
  }

  if (!currentPhoto || !currentCachePhoto) {
    return (
      <ViewerViewport>
        <div className="viewer-empty">本轮浏览已完成，请联系工作人员</div>
      </ViewerViewport>
    );
  }

  const previewKey = currentKey;
  return (
    <ViewerViewport>
      <section className="customer-viewer" aria-label="客户选片模式">
        <header className="viewer-header">
          <span>KAVRI SELECT</span>
          <span>{session.orderId}</span>
          <span>
            {keptKeys.indexOf(currentKey) + 1} / {keptKeys.length}
          </span>
        </header>
        <ViewerStage
          photo={currentPhoto}
          cachePhoto={currentCachePhoto}
          url={previewUrl(currentCachePhoto, assetUrl)}
          zoom={zoom}
          loadFailed={loadFailed}
          onError={() => setFailedKey(previewKey)}
          onLoad={() => setFailedKey((failed) => (failed === previewKey ? undefined : failed))}
        />
        <footer className="viewer-footer">
          <span>← → 浏览</span>
          <span>DEL 跳过</span>
          <span>SPACE 细节</span>
        </footer>
      </section>
    </ViewerViewport>
  );
}
