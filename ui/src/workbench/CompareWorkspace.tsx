import { useState } from "react";
import type { LocalSessionSnapshot, SessionCache } from "../bridge";
import { ComparePicker } from "./ComparePicker";
import { CompareView, type ComparePhoto } from "./CompareView";

export interface CompareWorkspaceProps {
  session: LocalSessionSnapshot;
  cache: SessionCache;
  assetUrl: (path: string) => string;
}

/** Two kept photos side by side; the same photo may be chosen on both sides. */
export function CompareWorkspace({ session, cache, assetUrl }: CompareWorkspaceProps) {
  const kept = session.photos.filter((photo) => photo.state === "kept");
  const [leftKey, setLeftKey] = useState(kept[0]?.photoKey ?? "");
  const [rightKey, setRightKey] = useState(kept[1]?.photoKey ?? "");

  const chosen: ComparePhoto[] = [];
  for (const key of [leftKey, rightKey]) {
    const photo = kept.find((candidate) => candidate.photoKey === key);
    const cachePhoto = cache.photos.find((candidate) => candidate.photoKey === key);
    if (photo && cachePhoto) {
      chosen.push({
        photoKey: key,
        displayName: photo.displayName,
        previewUrl: assetUrl(cachePhoto.screenPreview.path),
        cachePhoto,
      });
    }
  }

  return (
    <div className="compare-workspace">
      <div className="compare-pickers">
        <ComparePicker label="左图" photos={kept} value={leftKey} onChange={setLeftKey} />
        <ComparePicker label="右图" photos={kept} value={rightKey} onChange={setRightKey} />
      </div>
      <CompareView photos={chosen} assetUrl={assetUrl} />
    </div>
  );
}
