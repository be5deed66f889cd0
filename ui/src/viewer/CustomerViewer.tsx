import { useCallback, useMemo, useRef, useState } from "react";
import {
  photoReadiness,
  type CacheManifest,
  type EventStore,
  type FeedState,
  type LocalSessionSnapshot,
  type RetryPause,
  type SessionCache,
  type SessionOwner,
} from "../bridge";
import { cacheTilePaths, sourceSize, useCentreTiles, useTiles, useZoomView } from "../photo";
import { defaultShortcuts, detectPlatform, type ShortcutMap } from "../shortcuts";
import { CustomerCompare } from "./CustomerCompare";
import { CustomerOverview } from "./CustomerOverview";
import { previewUrl, useNeighbourPreviews } from "./previewCache";
import { useCustomerSession } from "./useCustomerSession";
import { useNavigation } from "./useNavigation";
import { useStepGate, type Step } from "./useStepGate";
import { useViewerKeys } from "./useViewerKeys";
import { PendingStage } from "./PendingStage";
import { EndCard, ViewerFooter, ViewerHeader, type ViewerActions } from "./ViewerChrome";
import { ViewerStage } from "./ViewerStage";
import { useWindowFits, ViewerViewport } from "./ViewerViewport";
import type { LayerFlip } from "./visibleLayers";

export interface CustomerViewerProps {
  initialSession: LocalSessionSnapshot;
  /**
   * The owner of the session shared with the rest of customer mode; without
   * one the viewer owns the session itself and takes over each newer
   * `initialSession`.
   */
  owner?: SessionOwner;
  cache: SessionCache;
  repository: EventStore;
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
  /**
   * The previews still prepared in the background; `cache` then holds the photos ready so far,
   * and a photo not among them waits for its own arrival.
   */
  preparation?: FeedState | undefined;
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
  preparation,
}: CustomerViewerProps) {
  const { session, record } = useCustomerSession(
    initialSession,
    sharedOwner,
    repository,
    retryPause,
    onSessionChange,
  );
  const [failedKey, setFailedKey] = useState<string>();
  const nav = useNavigation(session, cache, record, initialPhotoKey, onPhotoShown);
  const { currentKey, currentPhoto, currentCachePhoto, keptKeys } = nav;
  const stageFlip = useRef<LayerFlip>(undefined);
  // A step onto a kept neighbour shows it at once; the rest of the step (position, zoom, work
  // ahead) is drawn once that frame is on screen, so that it never delays it.
  const move = (step: Step) => {
    const target = keptKeys[keptKeys.indexOf(currentKey) + step];
    const flipped = target !== undefined && !nav.atEnd && stageFlip.current?.(target) === true;
    if (flipped) return () => nav.show(target);
    nav.move(step);
    return undefined;
  };
  const gate = useStepGate(currentKey, nav.atEnd, move);
  const zoom = useZoomView(
    currentCachePhoto && sourceSize(currentCachePhoto),
    `${currentKey}:${nav.visit}`,
    gate.step,
  );
  const tileUrls = useTiles(currentCachePhoto, zoom.zoomed, loadTiles, assetUrl);
  /** The photo whose step is painted: its centre tiles may load (a re-render only after that). */
  const [quietKey, setQuietKey] = useState<string>();
  const around = useNeighbourPreviews(keptKeys, currentKey, nav.cachePhotos, assetUrl);
  const { onDrawn } = gate;
  const onShown = useCallback(
    (photoKey: string | undefined) => {
      onDrawn(photoKey);
      if (photoKey === undefined) setQuietKey(undefined);
    },
    [onDrawn],
  );
  useCentreTiles(currentCachePhoto, zoom.frame, quietKey === currentKey, loadTiles, assetUrl);
  const [compareFrom, setCompareFrom] = useState<string>();
  const map = useMemo(() => shortcuts ?? defaultShortcuts(detectPlatform()), [shortcuts]);

  const fits = useWindowFits();
  const loadFailed = failedKey === currentKey;
  const overviewOpen = nav.overviewFrom !== undefined;
  const comparing = compareFrom !== undefined && keyboardEnabled;
  // Keys act only while the customer sees a photo: not behind the notice, the end card or a cover.
  const photoVisible = fits && currentPhoto !== undefined && !nav.atEnd;
  const actions: ViewerActions = {
    previous: () => gate.step(-1),
    next: () => gate.step(1),
    // Only the photo on screen is hidden: while the next one is still being drawn, nothing is,
    // nor a photo the customer cannot see (failed, or not prepared yet).
    hide: () =>
      photoVisible && gate.isDrawn() && nav.hide(!loadFailed && currentCachePhoto !== undefined),
    zoom: () => photoVisible && zoom.toggleAtCentre(),
    undo: () => photoVisible && nav.undo(),
    overview: nav.toggleOverview,
    compare: () => {
      if (photoVisible && keptKeys.length > 1) setCompareFrom(currentKey);
    },
  };
  const viewerKeysOn = keyboardEnabled && fits && currentPhoto !== undefined;
  const hintActions = useViewerKeys(
    actions,
    viewerKeysOn && !overviewOpen && !comparing,
    keyboardEnabled && fits && !comparing,
    shortcuts,
    gate.acceptRepeat,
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

  if (comparing) {
    return (
      <ViewerViewport>
        <CustomerCompare
          session={session}
          keptKeys={keptKeys}
          cachePhotos={nav.cachePhotos}
          startKey={compareFrom}
          assetUrl={assetUrl}
          loadTiles={loadTiles}
          shortcuts={shortcuts}
          keysOn={viewerKeysOn}
          onHide={nav.hideKey}
          onClose={(stayed) => {
            setCompareFrom(undefined);
            nav.show(stayed);
          }}
        />
      </ViewerViewport>
    );
  }

  if (!currentPhoto || (!currentCachePhoto && !preparation)) {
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
        <ViewerHeader
          orderId={session.orderId}
          position={keptKeys.indexOf(currentKey) + 1}
          keptCount={keptKeys.length}
          targetCount={targetCount}
        />
        {currentCachePhoto ? (
          <ViewerStage
            photo={currentPhoto}
            cachePhoto={currentCachePhoto}
            url={previewUrl(currentCachePhoto, assetUrl)}
            zoom={zoom}
            tileUrls={tileUrls}
            around={around}
            loadFailed={loadFailed}
            onError={() => setFailedKey(previewKey)}
            onLoad={() => setFailedKey((failed) => (failed === previewKey ? undefined : failed))}
            onShown={onShown}
            onQuiet={setQuietKey}
            flipRef={stageFlip}
          />
        ) : (
          <PendingStage
            photoKey={currentKey}
            failed={
              preparation !== undefined && photoReadiness(preparation, currentKey) === "failed"
            }
            onShown={onShown}
          />
        )}
        {nav.atEnd && (
          <EndCard
            total={session.totalCount}
            kept={keptKeys.length}
            map={map}
            onOverview={nav.toggleOverview}
            onBack={() => nav.move(-1)}
          />
        )}
        <ViewerFooter actions={hintActions} map={map} />
      </section>
    </ViewerViewport>
  );
}
