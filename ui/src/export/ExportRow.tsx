import { useState } from "react";
import type { LocalSessionSnapshot } from "../bridge";
import { failed, NO_MESSAGE, StatusLine, succeeded } from "../common/statusLine";
import { EXPORT_TITLE, exportSelection } from "./exportSelection";

export interface ExportRowProps {
  session: LocalSessionSnapshot;
}

export function ExportRow({ session }: ExportRowProps) {
  const [message, setMessage] = useState(NO_MESSAGE);

  async function runExport() {
    setMessage(NO_MESSAGE);
    try {
      const files = await exportSelection(session);
      if (files) setMessage(succeeded(`CSV 和 TXT 已导出：${files.csvPath} 和 ${files.textPath}`));
    } catch {
      setMessage(failed("导出失败，请重试"));
    }
  }

  return (
    <div className="export-row">
      <button type="button" className="quiet-admin-button" onClick={() => void runExport()}>
        {EXPORT_TITLE}
      </button>
      <StatusLine message={message} className="export-message" />
    </div>
  );
}
