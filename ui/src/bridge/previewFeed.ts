// The photos of a cache prepared in the background, each as soon as the backend has read it back
// as recorded: the setup screen offers the early start from it, and customer mode shows a photo
// only once it is here. One poll at a time; the feed ends with the preparation.

import type {
  CacheManifest,
  CachePreparationProgress,
  CacheReadiness,
  DisplayPixels,
  FailedPreview,
  SessionCache,
} from "./types";
import { invariant } from "./invariant";

/** How often a running preparation is asked for its newly ready photos. */
export const PREPARATION_POLL_MS = 250;
/** How many photos at the start of the order must be ready before the customer may begin. */
export const EARLY_START_PHOTOS = 3;

export type PhotoReadiness = "ready" | "waiting" | "failed";

export interface FeedState {
  /** The ready photos, by key. */
  ready: ReadonlyMap<string, CacheManifest>;
  /** The photos that failed alone, by key; the others go on. */
  failed: ReadonlyMap<string, FailedPreview>;
  total: number;
  /**
   * "done" once the whole cache is registered, "failed" once the preparation ended without it
   * (as a whole, or with photos that failed alone).
   */
  ended: "done" | "failed" | undefined;
  /**
   * Once done: the registered cache, built from the photos this feed was given (the end answer
   * carries only the ones not yet given), in viewing order.
   */
  cache: SessionCache | undefined;
  /** Once failed: why, as the command's failure (the first failed photo's, when photos failed). */
  failure: unknown;
  /** The display the session's previews are made for, once the host has told it. */
  displayPixels?: DisplayPixels | undefined;
}

type Poll = (sessionId: string, since: number) => Promise<CachePreparationProgress>;

export class PreviewFeed {
  private state: FeedState = {
    ready: new Map(),
    failed: new Map(),
    total: 0,
    ended: undefined,
    cache: undefined,
    failure: undefined,
  };
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;
  private readonly settled: Promise<FeedState>;
  private settle: (state: FeedState) => void = () => undefined;
  /** Ready photos received from this preparation: where the next poll asks from. */
  private received = 0;

  /**
   * `order`: the photo keys in viewing order, the order of the cache built at the end. `shown`:
   * photos a preparation of the same session before this one made ready, which stay shown while
   * this one takes them back. The first poll asks from the first photo, so a feed made for a
   * page loaded anew gets every photo once.
   */
  constructor(
    readonly sessionId: string,
    private readonly order: readonly string[],
    private readonly poll: Poll,
    private readonly pollMs: number = PREPARATION_POLL_MS,
    shown: ReadonlyMap<string, CacheManifest> = new Map(),
  ) {
    this.state = { ...this.state, ready: shown };
    this.settled = new Promise((resolve) => {
      this.settle = resolve;
    });
  }

  /**
   * Starts asking; the first poll goes out at once, or after the usual wait when the command that
   * started the preparation already answered its progress (`first`).
   */
  start(first?: CachePreparationProgress): void {
    if (first === undefined) void this.next();
    else this.take(first);
  }

  /** Stops asking (the screen that follows it is gone). */
  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): FeedState => this.state;

  /** Resolves once the preparation has ended, either way. */
  ended(): Promise<FeedState> {
    return this.settled;
  }

  /** The state once `photoKey` is ready, or once the feed has ended without it. */
  photoSettled(photoKey: string): Promise<FeedState> {
    return new Promise((resolve) => {
      const look = () => {
        const { ready, failed, ended } = this.state;
        if (!ready.has(photoKey) && !failed.has(photoKey) && ended === undefined) return;
        unsubscribe();
        resolve(this.state);
      };
      const unsubscribe = this.subscribe(look);
      look();
    });
  }

  /** The whole cache once done; the preparation's failure otherwise. */
  async result(): Promise<SessionCache> {
    const state = await this.settled;
    if (state.cache === undefined) throw state.failure;
    return state.cache;
  }

  /** A cache record of the photos ready so far, in `order`; not ready to complete with. */
  partialCache(order: readonly string[]): SessionCache {
    return partialCache(this.state, this.sessionId, order);
  }

  private async next(): Promise<void> {
    if (this.stopped) return;
    let answer: CachePreparationProgress;
    try {
      answer = await this.poll(this.sessionId, this.received);
    } catch (failure) {
      this.update({ ended: "failed", failure });
      return;
    }
    this.take(answer);
  }

  private take(answer: CachePreparationProgress): void {
    this.received += answer.photos.length;
    const ready = new Map(this.state.ready);
    // A photo made again with other products is given again: its later record counts.
    for (const photo of answer.photos) ready.set(photo.photoKey, photo);
    const failedList = answer.failed ?? [];
    const changed =
      answer.photos.length > 0 ||
      failedList.length !== this.state.failed.size ||
      this.state.total !== answer.total;
    const failed = changed
      ? new Map(failedList.map((photo) => [photo.photoKey, photo]))
      : this.state.failed;
    const told = answer.displayPixels !== undefined && this.state.displayPixels === undefined;
    const displayPixels = answer.displayPixels ?? this.state.displayPixels;
    const { total } = answer;
    if (!answer.running) {
      const [first] = failedList;
      this.update(
        answer.readiness
          ? {
              ready,
              failed,
              total,
              displayPixels,
              ended: "done",
              cache: this.whole(ready, answer.readiness),
            }
          : { ready, failed, total, displayPixels, ended: "failed", failure: first },
      );
      return;
    }
    if (changed || told) this.update({ ready, failed, total, displayPixels });
    if (!this.stopped) this.timer = setTimeout(() => void this.next(), this.pollMs);
  }

  /** The registered cache: every photo of the order was given before the preparation ended whole. */
  private whole(
    ready: ReadonlyMap<string, CacheManifest>,
    readiness: CacheReadiness,
  ): SessionCache {
    invariant(
      this.order.every((key) => ready.has(key)),
      "a preparation ended whole has given every photo",
    );
    return {
      sessionId: this.sessionId,
      photos: this.order.flatMap((key) => ready.get(key) ?? []),
      readiness,
    };
  }

  private update(change: Partial<FeedState>): void {
    this.state = { ...this.state, ...change };
    if (this.state.ended !== undefined) this.settle(this.state);
    for (const listener of [...this.listeners]) listener();
  }
}

/** A cache record of the photos ready in `state`, in `order`; not ready to complete with. */
export function partialCache(
  state: FeedState,
  sessionId: string,
  order: readonly string[],
): SessionCache {
  return {
    sessionId,
    photos: order.flatMap((key) => state.ready.get(key) ?? []),
    readiness: { ready: false, code: "CACHE_NOT_PREPARED" },
  };
}

/** Whether a photo may be shown, is still coming, or will not come. */
export function photoReadiness(state: FeedState, photoKey: string): PhotoReadiness {
  if (state.failed.has(photoKey)) return "failed";
  if (state.ready.has(photoKey)) return "ready";
  if (state.ended === "done") return "ready";
  return state.ended === "failed" ? "failed" : "waiting";
}

/** Whether the first photos of `order` are ready while the rest is still being prepared. */
export function earlyStartOffered(state: FeedState, order: readonly string[]): boolean {
  if (state.ended !== undefined) return false;
  const first = order.slice(0, EARLY_START_PHOTOS);
  return first.length > 0 && first.every((key) => state.ready.has(key));
}
