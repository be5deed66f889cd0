import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { SessionOwner } from "../bridge";
import type {
  CacheManifest,
  EventStore,
  LocalSessionSnapshot,
  RetryPause,
  SessionCache,
} from "../bridge";
import { useShortcutKeys, type KeyActions, type ShortcutMap } from "../shortcuts";
import {
  NO_PAN,
  cacheTilePaths,
  keptKeysOf,
  neighbourWindow,
  tileLayerStyle,
  versionedUrl,
  type Pan,
} from "./viewerModel";
import { CustomerOverview } from "./CustomerOverview";
import { FadingPreview } from "./FadingPreview";
import { ViewerViewport } from "./ViewerViewport";

/** A drag must move further than this, in points, for its closing click to keep the zoom. */
const DRAG_THRESHOLD = 3;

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
}

interface DragStart {
  x: number;
  y: number;
  pan: Pan;
}

const identity = (path: string) => path;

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
  const [ownOwner] = useState(
    () => sharedOwner ?? new SessionOwner(initialSession, repository, retryPause),
  );
  const owner = sharedOwner ?? ownOwner;
  const session = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  const [currentKey, setCurrentKey] = useState(initialPhotoKey ?? "");
  const [zoomed, setZoomed] = useState(false);
  const [tileUrls, setTileUrls] = useState<string[]>();
  const [pan, setPan] = useState<Pan>(NO_PAN);
  const [failedKey, setFailedKey] = useState<string>();
  /** While the overview is open: the photo shown before it opened. */
  const [overviewFrom, setOverviewFrom] = useState<string>();

  const zoomToken = useRef(0);
  const dragStart = useRef<DragStart | null>(null);
  const dragged = useRef(false);
  /** Photos this customer hid, most recent last; undo walks back through them. */
  const hiddenByCustomer = useRef<string[]>([]);

  // Without a shared owner, a session handed in is taken over unless it is older than ours.
  useEffect(() => {
    if (!sharedOwner) ownOwner.accept(initialSession);
  }, [sharedOwner, ownOwner, initialSession]);
  /** The customer's hides and restores go to the session's log, which stores them in the end. */
  const record = (type: "photo_hidden" | "photo_restored", photoKey: string) =>
    void owner.record({ type, photoKey }, { by: "customer" }).catch(() => undefined);

  useEffect(() => {
    onSessionChange?.(session);
  }, [onSessionChange, session]);

  const keptKeys = useMemo(() => keptKeysOf(session), [session]);
  const keptKeysText = keptKeys.join(",");
  const shownKey = keptKeys.includes(currentKey) ? currentKey : (keptKeys[0] ?? "");
  if (shownKey !== currentKey) setCurrentKey(shownKey);
  const cachePhotos = useMemo(
    () => new Map(cache.photos.map((photo) => [photo.photoKey, photo])),
    [cache],
  );
  useEffect(() => {
    if (shownKey !== "") onPhotoShown?.(shownKey);
  }, [shownKey, onPhotoShown]);
  const currentPhoto = session.photos.find(
    (photo) => photo.photoKey === currentKey && photo.state === "kept",
  );
  const currentCachePhoto = currentPhoto ? cachePhotos.get(currentPhoto.photoKey) : undefined;

  // The same URL for the preload and the shown photo, so that the shown one comes from memory.
  const previewUrl = useCallback(
    (photo: CacheManifest) =>
      versionedUrl(assetUrl(photo.screenPreview.path), photo.screenPreview.blake3),
    [assetUrl],
  );

  // Ask for the neighbours' previews ahead, so that moving is served from memory.
  useEffect(() => {
    const keys = keptKeysText === "" ? [] : keptKeysText.split(",");
    if (!keys.includes(currentKey)) return;
    const around = neighbourWindow(keys, currentKey);
    for (const key of [...around.previous, ...around.next]) {
      const photo = cachePhotos.get(key);
      if (photo) preloadImage(previewUrl(photo));
    }
  }, [currentKey, keptKeysText, cachePhotos, previewUrl]);

  function leaveZoom() {
    zoomToken.current += 1;
    setZoomed(false);
    setTileUrls(undefined);
    setPan(NO_PAN);
  }

  function show(key: string) {
    leaveZoom();
    setCurrentKey(key);
  }

  function move(step: -1 | 1) {
    const target = keptKeys[keptKeys.indexOf(currentKey) + step];
    if (target !== undefined) show(target);
  }

  function hide() {
    if (!currentPhoto || failedKey === currentKey) return;
    const place = keptKeys.indexOf(currentKey);
    const following = keptKeys[place + 1] ?? keptKeys[place - 1] ?? "";
    record("photo_hidden", currentKey);
    hiddenByCustomer.current.push(currentKey);
    show(following);
  }

  function undo() {
    const stack = hiddenByCustomer.current;
    const isHidden = (key: string) =>
      session.photos.some((photo) => photo.photoKey === key && photo.state === "hidden");
    // Photos that staff restored in the meantime are passed over.
    while (stack.length > 0 && !isHidden(stack[stack.length - 1]!)) stack.pop();
    const restoredKey = stack.pop();
    if (restoredKey === undefined) return;
    record("photo_restored", restoredKey);
    show(restoredKey);
  }

  function toggleOverview() {
    if (overviewFrom !== undefined) {
      closeOverview();
      return;
    }
    leaveZoom();
    setOverviewFrom(currentKey);
  }

  function closeOverview() {
    const before = overviewFrom;
    setOverviewFrom(undefined);
    if (before) setCurrentKey(before);
  }

  /** A kept photo is shown; a hidden one is restored first, as undo does. */
  function openFromOverview(photoKey: string) {
    const photo = session.photos.find((candidate) => candidate.photoKey === photoKey);
    if (!photo) return;
    if (photo.state === "hidden") record("photo_restored", photoKey);
    setOverviewFrom(undefined);
    show(photoKey);
  }

  function zoom() {
    if (!currentCachePhoto) return;
    if (zoomed) {
      leaveZoom();
      return;
    }
    zoomToken.current += 1;
    const requested = zoomToken.current;
    setZoomed(true);
    setTileUrls(undefined);
    loadTiles(currentCachePhoto).then(
      (paths) => {
        if (zoomToken.current !== requested) return;
        const tiles = currentCachePhoto.tiles;
        setTileUrls(
          paths.map((path, index) => versionedUrl(assetUrl(path), tiles[index]?.entry.blake3)),
        );
      },
      () => {
        // Without tiles the zoom stays requested over the screen preview; it can still be left.
      },
    );
  }

  // One stable set of actions for the key listener, calling this draw's handlers.
  const handlers = useRef({
    previous: () => move(-1),
    next: () => move(1),
    hide,
    zoom,
    undo,
    overview: toggleOverview,
  });
  useLayoutEffect(() => {
    handlers.current = {
      previous: () => move(-1),
      next: () => move(1),
      hide,
      zoom,
      undo,
      overview: toggleOverview,
    };
  });
  const actions = useMemo<KeyActions>(
    () => ({
      previous: () => handlers.current.previous(),
      next: () => handlers.current.next(),
      hide: () => handlers.current.hide(),
      zoom: () => handlers.current.zoom(),
      undo: () => handlers.current.undo(),
    }),
    [],
  );
  const overviewKey = useMemo<KeyActions>(
    () => ({ overview: () => handlers.current.overview() }),
    [],
  );
  const overviewOpen = overviewFrom !== undefined;
  useShortcutKeys(
    actions,
    keyboardEnabled && currentPhoto !== undefined && !overviewOpen,
    shortcuts,
  );
  // The overview opens even when nothing is kept: it is the way back to a hidden photo.
  useShortcutKeys(overviewKey, keyboardEnabled, shortcuts);

  function onPointerDown(event: ReactPointerEvent<HTMLElement>) {
    if (!zoomed) return;
    dragStart.current = { x: event.clientX, y: event.clientY, pan };
    dragged.current = false;
    event.currentTarget.setPointerCapture?.(event.pointerId);
  }

  function onPointerMove(event: ReactPointerEvent<HTMLElement>) {
    const start = dragStart.current;
    if (!start) return;
    const next = {
      x: start.pan.x + event.clientX - start.x,
      y: start.pan.y + event.clientY - start.y,
    };
    if (
      Math.abs(next.x - start.pan.x) > DRAG_THRESHOLD ||
      Math.abs(next.y - start.pan.y) > DRAG_THRESHOLD
    ) {
      dragged.current = true;
    }
    setPan(next);
  }

  function onPointerUp() {
    dragStart.current = null;
  }

  function onStageClick() {
    if (dragged.current) {
      dragged.current = false;
      return;
    }
    if (zoomed) leaveZoom();
  }

  if (overviewOpen && keyboardEnabled) {
    return (
      <ViewerViewport>
        <CustomerOverview
          session={session}
          cache={cache}
          assetUrl={assetUrl}
          startKey={overviewFrom}
          targetCount={targetCount}
          onOpen={openFromOverview}
          onClose={closeOverview}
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

  const loadFailed = failedKey === currentKey;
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
        <div
          className={zoomed ? "viewer-stage is-zoomed" : "viewer-stage"}
          data-testid="viewer-stage"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
          onClick={onStageClick}
        >
          <FadingPreview
            photoKey={currentKey}
            url={previewUrl(currentCachePhoto)}
            alt={currentPhoto.displayName}
            failed={loadFailed}
            onError={() => setFailedKey(previewKey)}
            onLoad={() => setFailedKey((failed) => (failed === previewKey ? undefined : failed))}
          />
          {zoomed && tileUrls && (
            <div
              className="tile-layer"
              data-testid="tile-layer"
              style={tileLayerStyle(currentCachePhoto, pan)}
            >
              {currentCachePhoto.tiles.map((tile, index) => (
                <img
                  key={`${tile.x}-${tile.y}`}
                  src={tileUrls[index]}
                  alt=""
                  draggable={false}
                  style={{
                    left: `${tile.x}px`,
                    top: `${tile.y}px`,
                    width: `${tile.width}px`,
                    height: `${tile.height}px`,
                  }}
                />
              ))}
            </div>
          )}
          {loadFailed && (
            <div className="viewer-load-error" role="status">
              <strong>照片加载失败</strong>
              <span>本张不会被跳过，请联系工作人员</span>
            </div>
          )}
        </div>
        <footer className="viewer-footer">
          <span>← → 浏览</span>
          <span>DEL 跳过</span>
          <span>SPACE 细节</span>
        </footer>
      </section>
    </ViewerViewport>
  );
}

/**
 * Preloaded previews are kept referenced for a while, so the browser keeps
 * their decoded pixels and the next photo paints in the following frame.
 */
const recentPreloads: HTMLImageElement[] = [];
const PRELOADS_KEPT = 12;

function preloadImage(url: string): void {
  const image = new Image();
  image.decoding = "async";
  image.src = url;
  // Failures are of no interest: the viewer shows its own overlay when the photo is current.
  image.decode?.().catch(() => undefined);
  recentPreloads.push(image);
  if (recentPreloads.length > PRELOADS_KEPT) recentPreloads.shift();
}
