// The host object that the window injects at document start. It is the
// page's only way to reach the backend and the operating system.

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  /** The dialog opens in the folder that holds this path, when it exists. */
  defaultPath?: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface KavriHost {
  /** Resolves with the command's JSON result; rejects with the error envelope or a plain text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  appCacheDir(): Promise<string>;
  /** Whether the window draws the page through the compositor; absent outside the window. */
  compositing?(): Promise<boolean>;
  /** "asset://localhost/" followed by the percent-encoded absolute path. */
  assetUrl(path: string): string;
  /** Subscribes to a backend event; the returned function unsubscribes. */
  listen(eventName: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    kavriHost?: KavriHost;
  }
}

export function currentHost(): KavriHost {
  const host = window.kavriHost;
  if (!host) throw new Error("KAVRI_HOST_MISSING");
  return host;
}
