import {
  loadExportFolder,
  saveExportFolder,
  saveFileDialog,
  writeSelectionExports,
  type LocalSessionSnapshot,
} from "../bridge";
import { buildSelectionCsv, buildSelectionText, sanitiseFileStem } from "./content";

export const EXPORT_TITLE = "导出选片结果";

export interface ExportedFiles {
  csvPath: string;
  textPath: string;
}

/**
 * The text file's path as the writer forms it: the CSV path with its
 * extension replaced by "txt". The writer accepts only a "csv" extension.
 */
export function textPathFor(csvPath: string): string {
  return `${csvPath.slice(0, csvPath.lastIndexOf(".") + 1)}txt`;
}

function folderOf(path: string): string | undefined {
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : undefined;
}

/**
 * Asks where to put the CSV file and writes both files (the TXT file lands
 * beside it). The dialog opens in the folder of the last export when there is
 * one (the host opens it in the documents folder otherwise). Resolves with the
 * two paths written, or undefined when the dialog was cancelled; fails when
 * the dialog or the writer fails.
 */
export async function exportSelection(
  session: LocalSessionSnapshot,
): Promise<ExportedFiles | undefined> {
  const fileName = `${sanitiseFileStem(session.orderId)}-选片结果.csv`;
  const lastFolder = loadExportFolder();
  const csvPath = await saveFileDialog({
    title: EXPORT_TITLE,
    defaultPath: lastFolder === undefined ? fileName : `${lastFolder}/${fileName}`,
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
  if (!csvPath) return undefined;
  await writeSelectionExports({
    csvPath,
    csvContent: buildSelectionCsv(session),
    textContent: buildSelectionText(session),
  });
  const folder = folderOf(csvPath);
  if (folder !== undefined) saveExportFolder(folder);
  return { csvPath, textPath: textPathFor(csvPath) };
}
