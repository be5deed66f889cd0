// Which photo the customer sees: moving through the kept photos, the end card
// after the last, hiding and undoing (each handed to the event chain), and
// the overview's way in and out.

import { useEffect, useMemo, useRef, useState } from "react";
import type { CacheManifest, LocalSessionSnapshot, SessionCache, SnapshotPhoto } from "../bridge";
import type { CustomerEventType } from "./useCustomerSession";
import { keptKeysOf } from "./viewerModel";

export interface Navigation {
  keptKeys: string[];
  currentKey: string;
  currentPhoto: SnapshotPhoto | undefined;
  currentCachePhoto: CacheManifest | undefined;
  cachePhotos: ReadonlyMap<string, CacheManifest>;
  /** While the overview is open: the photo shown before it opened. */
  overviewFrom: string | undefined;
  /** Whether the end card is shown over the last photo. */
  atEnd: boolean;
  /** Names this visit of the current photo: each move, hide or return starts a new one. */
  visit: string;
  move: (step: -1 | 1) => void;
  show: (photoKey: string) => void;
  hide: (canHide: boolean) => void;
  /** Hides any kept photo (the comparison's focused one), as the hide key does. */
  hideKey: (photoKey: string) => void;
  undo: () => void;
  toggleOverview: () => void;
  closeOverview: () => void;
  openFromOverview: (photoKey: string) => void;
}

export function useNavigation(
  session: LocalSessionSnapshot,
  cache: SessionCache,
  record: (type: CustomerEventType, photoKey: string) => void,
  initialPhotoKey: string | undefined,
  onPhotoShown: ((photoKey: string) => void) | undefined,
): Navigation {
  const [currentKey, setCurrentKey] = useState(initialPhotoKey ?? "");
  const [overviewFrom, setOverviewFrom] = useState<string>();
  const [atEnd, setAtEnd] = useState(false);
  const [visits, setVisits] = useState(0);
  /** Photos this customer hid, most recent last; undo walks back through them. */
  const hiddenByCustomer = useRef<string[]>([]);

  const keptKeys = useMemo(() => keptKeysOf(session), [session]);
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

  function show(key: string) {
    setVisits((count) => count + 1);
    setAtEnd(false);
    setCurrentKey(key);
  }

  /** Past the last photo comes the end card; any move leaves it, back on that photo. */
  function move(step: -1 | 1) {
    if (atEnd) {
      setAtEnd(false);
      return;
    }
    const target = keptKeys[keptKeys.indexOf(currentKey) + step];
    if (target !== undefined) show(target);
    else if (step === 1 && currentPhoto) setAtEnd(true);
  }

  /** `canHide` is false while the photo cannot be seen (its preview failed). */
  function hide(canHide: boolean) {
    if (!currentPhoto || !canHide || atEnd) return;
    const place = keptKeys.indexOf(currentKey);
    const following = keptKeys[place + 1] ?? keptKeys[place - 1] ?? "";
    hideKey(currentKey);
    show(following);
  }

  function hideKey(photoKey: string) {
    record("photo_hidden", photoKey);
    hiddenByCustomer.current.push(photoKey);
  }

  function undo() {
    if (atEnd) return;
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

  function closeOverview() {
    const before = overviewFrom;
    setOverviewFrom(undefined);
    if (before) show(before);
  }

  function toggleOverview() {
    if (overviewFrom !== undefined) {
      closeOverview();
      return;
    }
    setVisits((count) => count + 1);
    setAtEnd(false);
    setOverviewFrom(currentKey);
  }

  /** A kept photo is shown; a hidden one is restored first, as undo does. */
  function openFromOverview(photoKey: string) {
    const photo = session.photos.find((candidate) => candidate.photoKey === photoKey);
    if (!photo) return;
    if (photo.state === "hidden") record("photo_restored", photoKey);
    setOverviewFrom(undefined);
    show(photoKey);
  }

  return {
    keptKeys,
    currentKey,
    currentPhoto,
    currentCachePhoto,
    cachePhotos,
    overviewFrom,
    atEnd,
    visit: `${visits}`,
    move,
    show,
    hide,
    hideKey,
    undo,
    toggleOverview,
    closeOverview,
    openFromOverview,
  };
}
