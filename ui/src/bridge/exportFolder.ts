// Remembers the folder of the last export, so that the next save dialog opens there.

export const EXPORT_FOLDER_KEY = "kavri-select.export-folder";

export function loadExportFolder(): string | undefined {
  try {
    const folder = localStorage.getItem(EXPORT_FOLDER_KEY);
    // Only an absolute folder: a bare name would make the dialog fall back to the working directory.
    return folder !== null && folder.startsWith("/") ? folder : undefined;
  } catch {
    return undefined;
  }
}

export function saveExportFolder(folder: string): void {
  if (!folder.startsWith("/")) return;
  try {
    localStorage.setItem(EXPORT_FOLDER_KEY, folder);
  } catch {
    // Unavailable storage: the next dialog opens in the documents folder instead.
  }
}
