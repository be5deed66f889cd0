import { saveFileDialog, writeSelectionExports, type LocalSessionSnapshot } from "../bridge";
import { buildSelectionCsv, buildSelectionText, sanitiseFileStem } from "./content";

export const EXPORT_TITLE = "导出选片结果";

/**
 * Asks where to put the CSV file and writes both files (the TXT file lands
 * beside it). Resolves false when the dialog was cancelled; fails when the
 * dialog or the writer fails.
 */
export async function exportSelection(session: LocalSessionSnapshot): Promise<boolean> {
  const csvPath = await saveFileDialog({
    title: EXPORT_TITLE,
    defaultPath: `${sanitiseFileStem(session.orderId)}-选片结果.csv`,
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
  if (!csvPath) return false;
  await writeSelectionExports({
    csvPath,
    csvContent: buildSelectionCsv(session),
    textContent: buildSelectionText(session),
  });
  return true;
}
