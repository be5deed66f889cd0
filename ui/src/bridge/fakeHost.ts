// A stand-in for the window's host object, for tests and the preview build.
// Commands are answered by handlers given per command name; everything the
// page asked for is recorded in order.

import type { KavriHost, OpenDialogOptions, SaveDialogOptions } from "./host";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHostOptions {
  commands?: Record<string, CommandHandler>;
  openDialog?: (
    options: OpenDialogOptions,
  ) => string | string[] | null | Promise<string | string[] | null>;
  saveDialog?: (options: SaveDialogOptions) => string | null | Promise<string | null>;
  appCacheDir?: string;
  /** The window's compositing policy; without it the host has no `compositing` member. */
  compositing?: boolean;
}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeHost extends KavriHost {
  readonly calls: RecordedCall[];
  readonly openDialogCalls: OpenDialogOptions[];
  readonly saveDialogCalls: SaveDialogOptions[];
  /** Adds or replaces the handler of one command. */
  handle(command: string, handler: CommandHandler): void;
  /** Delivers a backend event to the listeners of `eventName`. */
  emit(eventName: string, payload: unknown): void;
  /** The names of the commands called so far, in order. */
  commandNames(): string[];
  listenerCount(eventName: string): number;
}

/** The error envelope a failing backend command delivers. */
export function commandFailure(
  code: string,
  message: string = code,
): { code: string; message: string } {
  return { code, message };
}

/**
 * The background preparation and verification made of a handler of the plain one: started, it
 * runs that handler, and its progress answers once with every photo of the result (or fails as it
 * failed, or as a cache that is not ready). As in the host, a preparation that ends whole carries
 * the verdict of "verify_cache_manifest" when that has a handler. A test that gives its own handlers
 * replaces this.
 */
function backgroundFromPlain(handlers: Map<string, CommandHandler>): Map<string, CommandHandler> {
  const runs = new Map<string, Promise<unknown>>();
  const sessionOf = (args: Record<string, unknown>) =>
    String((args.input as { sessionId?: unknown } | undefined)?.sessionId ?? args.sessionId);
  // The whole cache read back afresh before the run ends.
  const verifiedAfresh = async (cache: unknown, sessionId: string) => {
    const { readiness } = cache as { readiness: { ready: boolean } };
    const verify = handlers.get("verify_cache_manifest");
    if (!readiness.ready || !verify) return cache;
    return { ...(cache as object), readiness: await verify({ sessionId }) };
  };
  return new Map<string, CommandHandler>([
    [
      "start_session_cache",
      (args) => {
        const plain = handlers.get("prepare_session_cache");
        if (!plain) throw "unknown command start_session_cache";
        const run = Promise.resolve()
          .then(() => plain(args))
          .then((cache) => verifiedAfresh(cache, sessionOf(args)));
        run.catch(() => undefined);
        runs.set(sessionOf(args), run);
        return null;
      },
    ],
    [
      "start_cache_verification",
      (args) => {
        const plain = handlers.get("load_session_cache");
        if (!plain) throw "unknown command start_cache_verification";
        const run = Promise.resolve()
          .then(() => plain(args))
          .then((cache) => {
            const { readiness } = cache as { readiness: { ready: boolean } };
            if (readiness.ready) return cache;
            throw commandFailure(
              "PHOTO_CACHE_FAILED",
              "photo cache failed: CACHE_INTEGRITY_FAILED",
            );
          });
        run.catch(() => undefined);
        runs.set(sessionOf(args), run);
        // As when the first photo's own record could not tell: nothing ready yet.
        return { sessionId: sessionOf(args), running: true, readyCount: 0, total: 0, photos: [] };
      },
    ],
    [
      "session_cache_progress",
      async (args) => {
        const run = runs.get(sessionOf(args));
        if (!run)
          throw commandFailure("PHOTO_CACHE_FAILED", "photo cache failed: CACHE_NOT_PREPARING");
        const cache = (await run) as { photos: unknown[]; readiness: unknown };
        const since = Number(args.since ?? 0);
        return {
          sessionId: sessionOf(args),
          running: false,
          readyCount: cache.photos.length,
          total: cache.photos.length,
          photos: cache.photos.slice(since),
          readiness: cache.readiness,
        };
      },
    ],
  ]);
}

export function createFakeHost(options: FakeHostOptions = {}): FakeHost {
  const handlers = new Map(Object.entries(options.commands ?? {}));
  const background = backgroundFromPlain(handlers);
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: RecordedCall[] = [];
  const openDialogCalls: OpenDialogOptions[] = [];
  const saveDialogCalls: SaveDialogOptions[] = [];

  return {
    calls,
    openDialogCalls,
    saveDialogCalls,
    async invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      const handler = handlers.get(command) ?? background.get(command);
      // Like the real bridge: an unknown command is refused with plain text.
      if (!handler) throw `unknown command ${command}`;
      // Answers are copied so that the page never shares objects with the fake.
      return structuredClone(await handler(args));
    },
    async openDialog(dialogOptions) {
      openDialogCalls.push(dialogOptions);
      return options.openDialog ? options.openDialog(dialogOptions) : null;
    },
    async saveDialog(dialogOptions) {
      saveDialogCalls.push(dialogOptions);
      return options.saveDialog ? options.saveDialog(dialogOptions) : null;
    },
    async appCacheDir() {
      return options.appCacheDir ?? "/home/kiosk/.cache/com.kavri.select";
    },
    ...(options.compositing !== undefined && {
      compositing: async () => options.compositing!,
    }),
    assetUrl(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
    listen(eventName, callback) {
      const set = listeners.get(eventName) ?? new Set();
      set.add(callback);
      listeners.set(eventName, set);
      return () => set.delete(callback);
    },
    handle(command, handler) {
      handlers.set(command, handler);
    },
    emit(eventName, payload) {
      for (const callback of [...(listeners.get(eventName) ?? [])]) callback(payload);
    },
    commandNames() {
      return calls.map((call) => call.command);
    },
    listenerCount(eventName) {
      return listeners.get(eventName)?.size ?? 0;
    },
  };
}

/** Creates a fake host and makes it the page's `window.kavriHost`. */
export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const host = createFakeHost(options);
  window.kavriHost = host;
  return host;
}
