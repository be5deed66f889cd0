import { useCallback, useState } from "react";
import type { FeedState, LocalSessionSnapshot, SessionCache, SessionEvents } from "../bridge";
import { ShortcutSettings, type Platform, type ShortcutMap } from "../shortcuts";
import { CacheRetention } from "./CacheRetention";
import { CompareWorkspace } from "./CompareWorkspace";
import { HiddenPhotos } from "./HiddenPhotos";
import { ThumbnailProvider } from "./photoThumbs";
import { SelectionWorkspace } from "./SelectionWorkspace";
import type { SyncHandle } from "../erp";

type WorkbenchTab = "selection" | "compare" | "hidden" | "settings";

const TABS: readonly { tab: WorkbenchTab; label: string }[] = [
  { tab: "selection", label: "选片" },
  { tab: "compare", label: "对比" },
  { tab: "hidden", label: "已隐藏" },
  { tab: "settings", label: "设置" },
];

export interface StaffWorkbenchProps {
  session: LocalSessionSnapshot;
  cache: SessionCache;
  assetUrl: (path: string) => string;
  /** The session's event log; the panels hand it their events without a number. */
  log: SessionEvents;
  onSessionChange: (snapshot: LocalSessionSnapshot) => void;
  platform: Platform;
  shortcuts: ShortcutMap;
  onShortcutsChange: (map: ShortcutMap) => void;
  onRelock: () => void;
  sync?: SyncHandle | undefined;
  /** The package's photo count, when staff entered one at setup. */
  targetCount?: number | undefined;
  /** Damaged photos left out of the session at setup, by relative path. */
  excludedPaths?: string[] | undefined;
  /** Leaves customer mode for the next order, offered once the selection is completed. */
  onNextOrder?: (() => void) | undefined;
  /** The previews still prepared in the background, when the customer started early. */
  preparation?: FeedState | undefined;
  /** Makes the failed previews again; offered while photos failed in the background. */
  onRegenerate?: (() => Promise<void>) | undefined;
}

export function StaffWorkbench(props: StaffWorkbenchProps) {
  const { session, onRelock, targetCount } = props;
  // Each opening starts on the selection tab; a tab's panel state ends when it is left.
  const [tab, setTab] = useState<WorkbenchTab>("selection");
  // Unsaved note edits are discarded by a tab switch, but only once staff switch a second time.
  const [unsavedNotes, setUnsavedNotes] = useState(0);
  const [warned, setWarned] = useState(false);
  const target = targetCount ?? "--";

  function switchTo(next: WorkbenchTab) {
    if (next === tab) return;
    if (unsavedNotes > 0 && !warned) {
      setWarned(true);
      return;
    }
    setWarned(false);
    setUnsavedNotes(0);
    setTab(next);
  }

  const unsavedChanged = useCallback((count: number) => {
    setUnsavedNotes(count);
    if (count === 0) setWarned(false);
  }, []);

  return (
    <div className="admin-workbench">
      <header className="workbench-header">
        <div>
          <p className="eyebrow">KAVRI SELECT</p>
          <div className="workbench-title">
            <h1>选片管理台</h1>
            <span>{session.orderId}</span>
          </div>
        </div>
        <button type="button" className="relock-button" onClick={onRelock}>
          锁定并返回客户模式
        </button>
      </header>
      <section className="count-strip" aria-label="选片统计">
        <span>全部 {session.totalCount}</span>
        <span>保留 {session.keptCount}</span>
        <span>隐藏 {session.hiddenCount}</span>
        <span>套餐目标 {target}</span>
      </section>
      <nav className="workbench-tabs" aria-label="管理功能" role="tablist">
        {TABS.map(({ tab: name, label }) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={tab === name ? "is-active" : undefined}
            onClick={() => switchTo(name)}
          >
            {label}
          </button>
        ))}
        {warned && unsavedNotes > 0 && (
          <span className="tab-warning" role="alert">
            有 {unsavedNotes} 条备注未保存
          </span>
        )}
      </nav>
      <div className="workbench-content" role="tabpanel">
        <ThumbnailProvider cache={props.cache} assetUrl={props.assetUrl}>
          <WorkbenchTabContent tab={tab} onUnsavedNotesChange={unsavedChanged} {...props} />
        </ThumbnailProvider>
      </div>
    </div>
  );
}

interface TabContentProps extends StaffWorkbenchProps {
  tab: WorkbenchTab;
  onUnsavedNotesChange: (count: number) => void;
}

function WorkbenchTabContent({ tab, ...props }: TabContentProps) {
  switch (tab) {
    case "selection":
      return (
        <SelectionWorkspace
          session={props.session}
          cache={props.cache}
          log={props.log}
          onSessionChange={props.onSessionChange}
          sync={props.sync}
          targetCount={props.targetCount}
          excludedPaths={props.excludedPaths}
          onNextOrder={props.onNextOrder}
          onUnsavedNotesChange={props.onUnsavedNotesChange}
          preparation={props.preparation}
          onRegenerate={props.onRegenerate}
        />
      );
    case "compare":
      return (
        <CompareWorkspace session={props.session} cache={props.cache} assetUrl={props.assetUrl} />
      );
    case "hidden":
      return (
        <HiddenPhotos
          session={props.session}
          log={props.log}
          onSessionChange={props.onSessionChange}
        />
      );
    case "settings":
      return (
        <>
          <ShortcutSettings
            platform={props.platform}
            value={props.shortcuts}
            onChange={props.onShortcutsChange}
          />
          <CacheRetention />
        </>
      );
    default:
      return assertNever(tab);
  }
}

function assertNever(value: never): never {
  throw new Error(`unexpected workbench tab ${String(value)}`);
}
