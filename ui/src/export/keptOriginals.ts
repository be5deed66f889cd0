import {
  commandErrorCode,
  exportKeptOriginals,
  listenExportProgress,
  openFileDialog,
  type CacheProgress,
  type LocalSessionSnapshot,
  type OriginalsExportResult,
} from "../bridge";
import { buildSelectionCsv, keptRows, sanitiseFileStem } from "./content";

export const ORIGINALS_TITLE = "导出保留原片";
export const ORIGINALS_DIALOG_TITLE = "选择保留原片的导出文件夹";
const EXPORT_FAILED_PREFIX = "selection export failed: ";

/**
 * The kept photos' file names without folder and extension, joined by commas: the form that
 * editing programs' file-name filters take, and that also matches a raw file of the same name.
 */
export function keptNameList(session: LocalSessionSnapshot): string {
  const stems = keptRows(session).map((photo) => {
    const name = photo.displayName.slice(photo.displayName.lastIndexOf("/") + 1);
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  });
  return [...new Set(stems)].join(",");
}

/**
 * Asks for a folder and copies the kept originals into it with the notes CSV beside them.
 * Resolves with what was copied, or undefined when the dialog was cancelled.
 */
export async function exportOriginals(
  session: LocalSessionSnapshot,
  onProgress: (progress: CacheProgress) => void,
): Promise<OriginalsExportResult | undefined> {
  const chosen = await openFileDialog({
    directory: true,
    multiple: false,
    title: ORIGINALS_DIALOG_TITLE,
  });
  if (typeof chosen !== "string") return undefined;
  const stop = listenExportProgress((progress) => {
    if (progress.sessionId === session.sessionId) onProgress(progress);
  });
  try {
    return await exportKeptOriginals({
      sessionId: session.sessionId,
      targetFolder: chosen,
      csvFileName: `${sanitiseFileStem(session.orderId)}-选片结果.csv`,
      csvContent: buildSelectionCsv(session),
    });
  } finally {
    stop();
  }
}

/** The writer's own Chinese reason (a full disk, a name that exists), else the general text. */
export function originalsFailureText(failure: unknown): string {
  if (commandErrorCode(failure) === "EXPORT_FAILED") {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string" && message.startsWith(EXPORT_FAILED_PREFIX)) {
      return `导出保留原片失败：${message.slice(EXPORT_FAILED_PREFIX.length)}`;
    }
  }
  return "导出保留原片失败，请重试";
}

/** Puts the text on the clipboard; false when neither way was allowed. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Older web views: a selected field and the copy command.
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.append(field);
    field.select();
    try {
      return document.execCommand("copy");
    } catch {
      return false;
    } finally {
      field.remove();
    }
  }
}
