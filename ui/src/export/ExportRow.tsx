import { useState } from "react";
import type { LocalSessionSnapshot } from "../bridge";
import { EXPORT_TITLE, exportSelection } from "./exportSelection";

export interface ExportRowProps {
  session: LocalSessionSnapshot;
}

export function ExportRow({ session }: ExportRowProps) {
  const [message, setMessage] = useState("");

  async function runExport() {
    setMessage("");
    try {
      const files = await exportSelection(session);
      if (files) setMessage(`CSV 和 TXT 已导出：${files.csvPath} 和 ${files.textPath}`);
    } catch {
      setMessage("导出失败，请重试");
    }
  }

  return (
    <div className="export-row">
      <button type="button" className="quiet-admin-button" onClick={() => void runExport()}>
        {EXPORT_TITLE}
      </button>
      {message !== "" && (
        <span className="export-message" role="status">
          {message}
        </span>
      )}
    </div>
  );
}
