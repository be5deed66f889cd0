import { useState } from "react";
import type { CacheProgress, LocalSessionSnapshot } from "../bridge";
import { failed, NO_MESSAGE, StatusLine, succeeded } from "../common/statusLine";
import {
  copyToClipboard,
  exportOriginals,
  keptNameList,
  ORIGINALS_TITLE,
  originalsFailureText,
} from "./keptOriginals";

/** The kept originals for the retoucher: a verified copy into a folder, or a list of names. */
export function OriginalsExport({ session }: { session: LocalSessionSnapshot }) {
  const [progress, setProgress] = useState<CacheProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState(NO_MESSAGE);
  const [manualList, setManualList] = useState("");

  async function runExport() {
    setMessage(NO_MESSAGE);
    setManualList("");
    setBusy(true);
    try {
      const result = await exportOriginals(session, setProgress);
      if (result) {
        setMessage(succeeded(`已复制并校验 ${result.copied} 张原片，备注 CSV：${result.csvPath}`));
      }
    } catch (failure) {
      setMessage(failed(originalsFailureText(failure)));
    }
    setProgress(null);
    setBusy(false);
  }

  async function copyNames() {
    const names = keptNameList(session);
    setMessage(NO_MESSAGE);
    if (names === "") {
      setMessage(failed("没有保留的照片"));
    } else if (await copyToClipboard(names)) {
      setManualList("");
      const count = names.split(",").length;
      setMessage(succeeded(`已复制 ${count} 个文件名，可粘贴到修图软件的文件名筛选`));
    } else {
      setManualList(names);
      setMessage(failed("无法写入剪贴板，请手动复制下面的文件名列表"));
    }
  }

  return (
    <div className="export-row originals-export">
      <button
        type="button"
        className="quiet-admin-button"
        disabled={busy}
        onClick={() => void runExport()}
      >
        {ORIGINALS_TITLE}
      </button>
      <button type="button" className="quiet-admin-button" onClick={() => void copyNames()}>
        复制文件名列表
      </button>
      {busy && progress && (
        <p className="export-message" role="status">
          正在复制原片 {progress.completed} / {progress.total}
        </p>
      )}
      <StatusLine message={message} className="export-message" />
      {manualList !== "" && (
        <textarea
          className="name-list"
          aria-label="保留照片文件名列表"
          readOnly
          value={manualList}
          onFocus={(event) => event.currentTarget.select()}
        />
      )}
    </div>
  );
}
