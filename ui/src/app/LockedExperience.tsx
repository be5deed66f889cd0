import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { saveViewerPosition, securityServices, SessionOwner, toAssetUrl } from "../bridge";
import type {
  CacheManifest,
  EventStore,
  FeedState,
  LocalSessionSnapshot,
  RetryPause,
  SecurityServices,
  SessionCache,
} from "../bridge";
import {
  detectPlatform,
  loadShortcuts,
  useShortcutKeys,
  type KeyActions,
  type ShortcutMap,
} from "../shortcuts";
import type { SyncHandle } from "../erp";
import { CustomerViewer } from "../viewer";
import { StaffWorkbench, UnlockSheet } from "../workbench";
import { useLockInPlace } from "./useLockInPlace";

export interface LockedExperienceProps {
  session: LocalSessionSnapshot;
  /** The owner of the session for the whole of customer mode; made from `session` when absent. */
  owner?: SessionOwner;
  cache: SessionCache;
  repository: EventStore;
  security?: SecurityServices;
  assetUrl?: (path: string) => string;
  /** The ERP handle; absent when the selection runs without ERP. */
  sync?: SyncHandle | undefined;
  /** The package's photo count, when staff entered one at setup. */
  targetCount?: number | undefined;
  loadTiles?: (photo: CacheManifest) => Promise<string[]>;
  /** Spaces the retries of the customer's events when the owner is made here; replaced in tests. */
  retryPause?: RetryPause;
  /** Damaged photos left out of the session at setup, by relative path. */
  excludedPaths?: string[] | undefined;
  /** The photo the customer last looked at, for a resumed selection. */
  initialPhotoKey?: string | undefined;
  /** Leaves customer mode after a completed selection; absent, the workbench offers no next order. */
  onNextOrder?: (() => void) | undefined;
  /** Remembers the photo on screen for the session; the page's local storage by default. */
  rememberPhoto?: (sessionId: string, photoKey: string) => void;
  /** The previews still prepared in the background, when the customer started early. */
  preparation?: FeedState | undefined;
  /** Makes the failed previews again; offered while photos failed in the background. */
  onRegenerate?: (() => Promise<void>) | undefined;
}

const ignoreFailure = () => undefined;

/**
 * Customer mode: the viewer under the kiosk lock, the unlock sheet, and the
 * staff workbench. They all read the one owner of the session.
 */
export function LockedExperience({
  session: handedOver,
  owner: givenOwner,
  cache,
  repository,
  security = securityServices,
  assetUrl = toAssetUrl,
  sync,
  targetCount,
  loadTiles,
  retryPause,
  excludedPaths,
  initialPhotoKey,
  onNextOrder,
  rememberPhoto = saveViewerPosition,
  preparation,
  onRegenerate,
}: LockedExperienceProps) {
  const [platform] = useState(detectPlatform);
  const [owner] = useState(
    () => givenOwner ?? new SessionOwner(handedOver, repository, retryPause),
  );
  const session = useSyncExternalStore(owner.subscribe, owner.getSnapshot);
  const [shortcuts, setShortcuts] = useState<ShortcutMap>(() => loadShortcuts(platform));
  const [sheetOpen, setSheetOpen] = useState(false);
  const [workbenchOpen, setWorkbenchOpen] = useState(false);

  const lockInPlace = useLockInPlace(() => security.enterLock(handedOver.sessionId));

  // The staff's way out listens in every state: the fixed chord, and the saved one too.
  const unlockKeys = useMemo<KeyActions>(() => ({ unlock: () => setSheetOpen(true) }), []);
  useShortcutKeys(unlockKeys, true, shortcuts);

  // The window refuses Alt+F4 while locked and says so: staff get the unlock sheet, as with
  // their shortcut. Unlocked, the window closes by itself and nothing arrives here.
  const workbenchShown = useRef(workbenchOpen);
  useEffect(() => {
    workbenchShown.current = workbenchOpen;
  }, [workbenchOpen]);
  useEffect(
    () =>
      security.listenCloseRefused?.(() => {
        if (!workbenchShown.current) setSheetOpen(true);
      }),
    [security],
  );

  async function unlocked() {
    try {
      await security.leaveLock();
    } catch {
      // The sheet stays open, empty and silent; the workbench needs the lock released.
      return;
    }
    setSheetOpen(false);
    setWorkbenchOpen(true);
  }

  function relock() {
    setWorkbenchOpen(false);
    security.enterLock(handedOver.sessionId).catch(ignoreFailure);
  }

  const sessionId = handedOver.sessionId;
  const photoShown = useCallback(
    (photoKey: string) => rememberPhoto(sessionId, photoKey),
    [rememberPhoto, sessionId],
  );
  // A completed selection can no longer change: the customer sees the end screen, and no key acts.
  const completed = session.status === "completed";

  return (
    <div className={lockInPlace ? "locked-experience" : "locked-experience is-entering"}>
      <CustomerViewer
        initialSession={session}
        owner={owner}
        cache={cache}
        repository={repository}
        assetUrl={assetUrl}
        keyboardEnabled={lockInPlace && !sheetOpen && !workbenchOpen && !completed}
        shortcuts={shortcuts}
        targetCount={targetCount}
        initialPhotoKey={initialPhotoKey}
        onPhotoShown={photoShown}
        preparation={preparation}
        {...(loadTiles && { loadTiles })}
      />
      {completed && !workbenchOpen && (
        <section className="completion-screen" aria-label="选片已完成">
          <p className="eyebrow">KAVRI SELECT</p>
          <h1>选片已完成，感谢您的耐心</h1>
          <p>共保留 {session.keptCount} 张照片</p>
        </section>
      )}
      {sheetOpen && !workbenchOpen && (
        <UnlockSheet
          verifyPassword={security.verifyPassword}
          onCancel={() => setSheetOpen(false)}
          onUnlocked={unlocked}
        />
      )}
      {workbenchOpen && (
        <StaffWorkbench
          session={session}
          cache={cache}
          assetUrl={assetUrl}
          log={owner}
          onSessionChange={owner.accept}
          platform={platform}
          shortcuts={shortcuts}
          onShortcutsChange={setShortcuts}
          onRelock={relock}
          sync={sync}
          targetCount={targetCount}
          excludedPaths={excludedPaths}
          onNextOrder={onNextOrder}
          preparation={preparation}
          onRegenerate={onRegenerate}
        />
      )}
    </div>
  );
}
