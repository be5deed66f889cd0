import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import {
  commandErrorCode,
  newSessionId,
  normaliseErpUrl,
  nowInstant,
  setupServices,
  type CacheProgress,
  type DisplayPixels,
  type LocalSessionSnapshot,
  type SessionCache,
  type SessionSource,
  type SetupServices,
} from "../bridge";
import type { ErpConnectionCheck } from "../erp/connectionCheck";
import { ErpConnectionTest } from "./ErpConnectionTest";
import { damagedPhotoPath } from "./damagedPhoto";
import type { ReadySelection } from "./readySelection";
import { measureViewport } from "./viewport";

const MIN_PASSWORD_LENGTH = 6;
const MIN_DEVICE_TOKEN_LENGTH = 24;
/** A token store that takes longer than this is waiting for the system keyring's own dialog. */
const KEYRING_PROMPT_DELAY_MS = 1000;
const CREDENTIAL_FAILURE_PREFIX = "credential store operation failed: ";

export const SETUP_TEXT = {
  waiting: "等待选择订单照片",
  folderChosen: "文件夹已选择，可以生成高速预览",
  protecting: "正在保护管理员入口…",
  storingToken: "正在保存 ERP 设备凭据…",
  keyringPrompt: "请在系统钥匙串对话框中完成解锁",
  scanning: "正在读取 JPG 编号…",
  preparing: (count: number) => `正在准备 ${count} 张高速预览…`,
  verified: "缓存校验完成",
  notEntered: "尚未进入客户模式",
  resuming: "正在恢复高速预览…",
  canStartNew: "可以新建选片任务",
  noPhotos: "该文件夹中没有 JPG 或 JPEG 照片",
  verifyFailed: "高速预览校验失败，请重新准备",
  prepareFailed: "准备选片失败",
  photoChanged: (relativePath: string) => `照片在准备过程中被修改: ${relativePath}`,
  resumeIncomplete: "上次预览缓存不完整，请重新选择原片文件夹",
  resumeFailed: "恢复上次选片失败",
  damagedPhoto: (path: string) => `无法读取照片: ${path}`,
  excludeAndContinue: "排除此照片后继续",
  excluded: (paths: readonly string[]) =>
    `已排除 ${paths.length} 张无法读取的照片：${paths.join("、")}`,
  regenerating: (count: number) => `正在重新生成 ${count} 张高速预览…`,
  regenerateFailed: "重新生成预览失败",
  folderChanged: "原片文件夹中的照片已变化，无法重新生成预览",
  folderGone: (path: string) => `原片文件夹已不存在：${path}`,
  folderUnknown: "未记录原片文件夹，无法重新生成预览",
  lastActivity: (when: string) => `最后操作 ${when}`,
  abandonWarning: "放弃后不再提示继续此单；已记录的选片仍保留在本机，连接了 ERP 的订单会继续回传。",
  abandoned: (orderId: string) => `已放弃订单 ${orderId}`,
  abandonFailed: "放弃此单失败，请重试",
} as const;

const pad = (value: number) => String(value).padStart(2, "0");

/** A stored instant in the shop's local time, "YYYY-MM-DD HH:MM"; other texts as they are. */
export function formatActivityTime(instant: string): string {
  const time = new Date(instant);
  if (Number.isNaN(time.getTime())) return instant;
  return (
    `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ` +
    `${pad(time.getHours())}:${pad(time.getMinutes())}`
  );
}

/** Every photo of the session has its previews in the cache. */
function coversSession(cache: SessionCache, session: LocalSessionSnapshot): boolean {
  const cached = new Set(cache.photos.map((photo) => photo.photoKey));
  return session.photos.every((photo) => cached.has(photo.photoKey));
}

export interface SetupForm {
  orderNumber: string;
  packageCount: string;
  password: string;
  erpEnabled: boolean;
  erpUrl: string;
  deviceToken: string;
  folderPath: string;
}

const EMPTY_FORM: SetupForm = {
  orderNumber: "",
  packageCount: "",
  password: "",
  erpEnabled: false,
  erpUrl: "",
  deviceToken: "",
  folderPath: "",
};

/** The package count as typed: none when empty, a positive whole number, or invalid. */
export function parsePackageCount(text: string): number | undefined | "invalid" {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  if (!/^\d+$/.test(trimmed)) return "invalid";
  const count = Number(trimmed);
  return Number.isSafeInteger(count) && count > 0 ? count : "invalid";
}

export interface PreparationPlan {
  orderId: string;
  folderPath: string;
  password: string;
  deviceToken?: string;
  erpBaseUrl?: string;
  targetCount?: number;
}

/**
 * The values a preparation runs with, or undefined while a submit condition
 * fails. Lengths count UTF-16 code units and are taken untrimmed.
 */
export function preparationPlan(form: SetupForm): PreparationPlan | undefined {
  const orderId = form.orderNumber.trim();
  const targetCount = parsePackageCount(form.packageCount);
  if (orderId === "" || form.folderPath === "" || targetCount === "invalid") return undefined;
  if (form.password.length < MIN_PASSWORD_LENGTH) return undefined;
  const plan: PreparationPlan = {
    orderId,
    folderPath: form.folderPath,
    password: form.password,
    targetCount,
  };
  if (!form.erpEnabled) return plan;
  const erpBaseUrl = normaliseErpUrl(form.erpUrl);
  if (erpBaseUrl === undefined || form.deviceToken.length < MIN_DEVICE_TOKEN_LENGTH) {
    return undefined;
  }
  return { ...plan, erpBaseUrl, deviceToken: form.deviceToken };
}

/** Errors raised inside the page carry a text meant for staff; anything else gets the fallback. */
function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error ? failure.message : fallback;
}

const PHOTO_CHANGED_MESSAGE =
  /^filesystem operation failed: PHOTO_CHANGED_DURING_PREPARATION \(photo: (.+)\)$/s;

/** The relative path of a photo that changed on disk while its previews were being made. */
function changedPhotoPath(failure: unknown): string | undefined {
  if (commandErrorCode(failure) !== "FILESYSTEM_ERROR") return undefined;
  const message = (failure as { message?: unknown }).message;
  return typeof message === "string" ? PHOTO_CHANGED_MESSAGE.exec(message)?.[1] : undefined;
}

/**
 * The credential store's own text of a failed token store (a dismissed keyring dialog, a locked
 * collection), or undefined when there is none or it is a bare code meant for machines.
 */
function credentialStoreText(failure: unknown): string | undefined {
  if (commandErrorCode(failure) !== "CREDENTIAL_STORE_ERROR") return undefined;
  const message = (failure as { message?: unknown }).message;
  if (typeof message !== "string") return undefined;
  const detail = message.startsWith(CREDENTIAL_FAILURE_PREFIX)
    ? message.slice(CREDENTIAL_FAILURE_PREFIX.length)
    : message;
  return /^[A-Z0-9_]*$/.test(detail.trim()) ? undefined : detail.trim();
}

/**
 * The text of a failed preparation: the photo it names (changed on disk while
 * its previews were made, or damaged), else the command's own text or `fallback`.
 */
function photoFailureText(
  failure: unknown,
  fallback: string,
  knownPaths: readonly string[] = [],
): string {
  const changed = changedPhotoPath(failure);
  if (changed !== undefined) return SETUP_TEXT.photoChanged(changed);
  const damaged = damagedPhotoPath(failure, knownPaths);
  return damaged !== undefined ? SETUP_TEXT.damagedPhoto(damaged) : failureText(failure, fallback);
}

export interface SetupScreenProps {
  onReady: (selection: ReadySelection) => void;
  services?: SetupServices;
  viewport?: DisplayPixels;
  /** The ERP connection test; the real order-context request when absent. */
  checkErpConnection?: ErpConnectionCheck;
}

/**
 * The preparation's progress bar. It listens to the progress itself, so that an update repaints
 * the bar and nothing else of the screen: each one takes processor time from the preparation. Not
 * a <progress> element: drawn by WebKitGTK's theme, it cost the preparation measurably more.
 */
function PreparationProgress({
  sessionId,
  listen,
}: {
  sessionId: string;
  listen: (callback: (progress: CacheProgress) => void) => () => void;
}) {
  const [progress, setProgress] = useState<CacheProgress | null>(null);
  useEffect(
    () =>
      listen((update) => {
        if (update.sessionId === sessionId) setProgress(update);
      }),
    [listen, sessionId],
  );
  if (progress === null || progress.total <= 0) return null;
  const done = Math.min(progress.completed, progress.total);
  return (
    <div
      className="setup-progress"
      role="progressbar"
      aria-label="高速预览生成进度"
      aria-valuemin={0}
      aria-valuemax={progress.total}
      aria-valuenow={done}
    >
      <div
        className="setup-progress-value"
        style={{ transform: `scaleX(${done / progress.total})` }}
      />
    </div>
  );
}

export function SetupScreen({
  onReady,
  services = setupServices,
  viewport = measureViewport(),
  checkErpConnection,
}: SetupScreenProps) {
  const [form, setForm] = useState<SetupForm>(EMPTY_FORM);
  const [status, setStatus] = useState<string>(SETUP_TEXT.waiting);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [resumable, setResumable] = useState<LocalSessionSnapshot | null>(null);
  const [source, setSource] = useState<SessionSource | null>(null);
  const [confirmingAbandon, setConfirmingAbandon] = useState(false);
  // The session whose preparation is running, for its progress bar.
  const [preparing, setPreparing] = useState<string | null>(null);
  /** Photos of the chosen folder left out of the next preparation, by relative path. */
  const [excluded, setExcluded] = useState<readonly string[]>([]);
  /** The photo that stopped the last preparation, offered for leaving out. */
  const [damaged, setDamaged] = useState<string>();
  const shown = useRef(true);
  const errorLine = useRef<HTMLParagraphElement>(null);
  const ids = useId();

  /** Asks for the session to offer, and what it was made from; failures show no card. */
  async function offerResume() {
    let snapshot: LocalSessionSnapshot | null;
    try {
      snapshot = await services.latestSession();
    } catch {
      // No resume card when the store cannot say; a new selection still works.
      return;
    }
    if (!shown.current) return;
    setResumable(snapshot);
    setSource(null);
    setConfirmingAbandon(false);
    if (snapshot === null || services.loadSessionSource === undefined) return;
    const found = await services.loadSessionSource(snapshot.sessionId).catch(() => null);
    if (shown.current) setSource(found);
  }

  useEffect(() => {
    shown.current = true;
    void offerResume();
    return () => {
      shown.current = false;
    };
    // Asked once, when the screen appears; later offers come from the resume card's actions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A long form may put the error line below the fold: bring it into view.
  useEffect(() => {
    if (error !== "") errorLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  const plan = preparationPlan(form);
  const packageCountInvalid = parsePackageCount(form.packageCount) === "invalid";

  function update<K extends keyof SetupForm>(field: K, value: SetupForm[K]) {
    setForm((current) => ({ ...current, [field]: value }));
  }

  async function chooseFolder() {
    const chosen = await services.chooseFolder().catch(() => null);
    if (chosen === null) return;
    update("folderPath", chosen);
    setStatus(SETUP_TEXT.folderChosen);
    setError("");
    // What was left out belongs to the folder it came from.
    if (chosen !== form.folderPath) setExcluded([]);
    setDamaged(undefined);
  }

  async function prepareSelection(run: PreparationPlan, excludedPaths: readonly string[]) {
    setBusy(true);
    setError("");
    setDamaged(undefined);
    let sessionId = "";
    let scannedPaths: string[] = [];
    let sessionCreated = false;
    const leftOut = excludedPaths.length > 0 ? { excludedPaths: [...excludedPaths] } : {};
    try {
      sessionId = newSessionId();
      setStatus(SETUP_TEXT.protecting);
      await services.setPassword(run.password);
      if (run.deviceToken !== undefined) {
        setStatus(SETUP_TEXT.storingToken);
        // The system keyring may be asking for its password in a dialog of its own.
        const keyringHint = setTimeout(
          () => setStatus(SETUP_TEXT.keyringPrompt),
          KEYRING_PROMPT_DELAY_MS,
        );
        try {
          await services.storeDeviceToken(run.deviceToken, run.erpBaseUrl ?? "");
        } catch (failure) {
          const detail = credentialStoreText(failure);
          throw detail === undefined
            ? failure
            : new Error(`${SETUP_TEXT.prepareFailed}：${detail}`);
        } finally {
          clearTimeout(keyringHint);
        }
      }
      setStatus(SETUP_TEXT.scanning);
      const scanned = await services.scan({ sessionId, folderPath: run.folderPath, ...leftOut });
      scannedPaths = scanned.map((photo) => photo.relativePath);
      if (scanned.length === 0) throw new Error(SETUP_TEXT.noPhotos);

      const repository = services.createRepository(sessionId);
      const session = await repository.createSession({
        id: sessionId,
        orderId: run.orderId,
        createdAt: nowInstant(),
        photos: scanned.map(({ photoKey, sequenceNumber, displayName }) => ({
          photoKey,
          sequenceNumber,
          displayName,
        })),
        folderPath: run.folderPath,
        ...leftOut,
        // Kept with the session from the start, so that a resume or a regeneration after any
        // kill delivers to and completes through the same ERP, against the same package.
        ...(run.targetCount !== undefined && { targetCount: run.targetCount }),
        ...(run.erpBaseUrl !== undefined && { erpBaseUrl: run.erpBaseUrl }),
      });
      sessionCreated = true;

      setStatus(SETUP_TEXT.preparing(scanned.length));
      setPreparing(sessionId);
      const cacheRoot = await services.cacheRoot();
      const cache = await services.prepare({
        sessionId,
        folderPath: run.folderPath,
        cacheRoot,
        displayPixels: viewport,
        ...leftOut,
      });
      // Verified afresh whatever the preparation reported.
      const verdict = await services.verify(sessionId);
      if (!verdict.ready || !cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);

      setStatus(SETUP_TEXT.verified);
      update("password", "");
      onReady({
        session,
        cache,
        repository,
        ...(run.erpBaseUrl !== undefined && { erpBaseUrl: run.erpBaseUrl }),
        ...(run.targetCount !== undefined && { targetCount: run.targetCount }),
        ...leftOut,
      });
    } catch (failure) {
      const photo =
        changedPhotoPath(failure) === undefined
          ? damagedPhotoPath(failure, scannedPaths)
          : undefined;
      if (photo !== undefined && !excludedPaths.includes(photo)) {
        setDamaged(photo);
        setError(SETUP_TEXT.damagedPhoto(photo));
        // The session made before the photo failed is never offered: the next attempt makes a new one.
        if (sessionCreated) await services.abandonSession?.(sessionId).catch(() => undefined);
      } else {
        setError(photoFailureText(failure, SETUP_TEXT.prepareFailed, scannedPaths));
      }
      setStatus(SETUP_TEXT.notEntered);
    } finally {
      setPreparing(null);
      setBusy(false);
    }
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || plan === undefined) return;
    void prepareSelection(plan, excluded);
  }

  function excludeAndContinue() {
    if (busy || plan === undefined || damaged === undefined) return;
    const next = [...excluded, damaged];
    setExcluded(next);
    void prepareSelection(plan, next);
  }

  /** What a resumed or re-prepared session brings along besides its snapshot and cache. */
  function rememberedFor(sessionId: string) {
    // The store keeps both with the session; the page's older memories serve when it cannot say.
    const kept = source?.sessionId === sessionId ? source : undefined;
    const erpBaseUrl = kept
      ? (kept.erpBaseUrl ?? undefined)
      : services.loadErpConnection(sessionId);
    const targetCount = kept
      ? (kept.targetCount ?? undefined)
      : services.loadPackageTarget?.(sessionId);
    const initialPhotoKey = services.loadViewerPosition?.(sessionId);
    const excludedPaths = source?.sessionId === sessionId ? source.excludedPaths : [];
    return {
      ...(erpBaseUrl !== undefined && { erpBaseUrl }),
      ...(targetCount !== undefined && { targetCount }),
      ...(initialPhotoKey !== undefined && { initialPhotoKey }),
      ...(excludedPaths.length > 0 && { excludedPaths }),
    };
  }

  /** Makes the previews again from the session's own folder; every recorded event stays. */
  async function regenerate() {
    const snapshot = resumable;
    const from = source;
    if (busy || snapshot === null || from === null || from.sessionId !== snapshot.sessionId) return;
    if (from.folderPath === null || !from.folderFound) return;
    setBusy(true);
    setError("");
    setStatus(SETUP_TEXT.regenerating(snapshot.totalCount));
    try {
      setPreparing(snapshot.sessionId);
      const cacheRoot = await services.cacheRoot();
      const cache = await services.prepare({
        sessionId: snapshot.sessionId,
        folderPath: from.folderPath,
        cacheRoot,
        displayPixels: viewport,
        ...(from.excludedPaths.length > 0 && { excludedPaths: from.excludedPaths }),
      });
      const verdict = await services.verify(snapshot.sessionId);
      if (!verdict.ready || !cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);
      // Files changed since the session was made would leave photos without previews.
      if (!coversSession(cache, snapshot)) throw new Error(SETUP_TEXT.folderChanged);
      setStatus(SETUP_TEXT.verified);
      onReady({
        session: snapshot,
        cache,
        repository: services.createRepository(snapshot.sessionId),
        ...rememberedFor(snapshot.sessionId),
      });
    } catch (failure) {
      setError(photoFailureText(failure, SETUP_TEXT.regenerateFailed));
      setStatus(SETUP_TEXT.canStartNew);
    } finally {
      setPreparing(null);
      setBusy(false);
    }
  }

  /** The session stays in the store with its events; only the offer to resume it ends. */
  async function abandon() {
    const snapshot = resumable;
    const abandonSession = services.abandonSession;
    if (busy || snapshot === null || abandonSession === undefined) return;
    if (!confirmingAbandon) {
      setConfirmingAbandon(true);
      return;
    }
    setBusy(true);
    setError("");
    try {
      await abandonSession(snapshot.sessionId);
      setStatus(SETUP_TEXT.abandoned(snapshot.orderId));
      await offerResume();
    } catch {
      setError(SETUP_TEXT.abandonFailed);
    } finally {
      setBusy(false);
    }
  }

  async function resume() {
    const snapshot = resumable;
    const loadCache = services.loadCache;
    if (busy || snapshot === null || loadCache === undefined) return;
    setBusy(true);
    setError("");
    setStatus(SETUP_TEXT.resuming);
    try {
      const cacheRoot = await services.cacheRoot();
      const cache = await loadCache(snapshot.sessionId, cacheRoot);
      if (!cache.readiness.ready) throw new Error(SETUP_TEXT.resumeIncomplete);
      onReady({
        session: snapshot,
        cache,
        repository: services.createRepository(snapshot.sessionId),
        ...rememberedFor(snapshot.sessionId),
      });
    } catch (failure) {
      setError(failureText(failure, SETUP_TEXT.resumeFailed));
      setStatus(SETUP_TEXT.canStartNew);
    } finally {
      setBusy(false);
    }
  }

  const erpHintId = `${ids}-erp-hint`;
  const packageHintId = `${ids}-package-hint`;

  return (
    <main className="app-shell">
      <header className="app-header">
        <span>KAVRI SELECT</span>
      </header>
      <div className="setup-panel">
        <form className="setup-form" onSubmit={submit} noValidate>
          <div className="setup-title">
            <p className="eyebrow">卡维摄影 · 店内专用</p>
            <h1>卡维店内选片系统</h1>
          </div>

          {resumable !== null && (
            <ResumeCard
              snapshot={resumable}
              source={source?.sessionId === resumable.sessionId ? source : null}
              busy={busy}
              confirmingAbandon={confirmingAbandon}
              canAbandon={services.abandonSession !== undefined}
              onResume={() => void resume()}
              onRegenerate={() => void regenerate()}
              onAbandon={() => void abandon()}
              onKeep={() => setConfirmingAbandon(false)}
            />
          )}

          <label className="setup-field">
            <span>订单编号</span>
            <input
              type="text"
              autoComplete="off"
              placeholder="例如 KV-2026-0418"
              value={form.orderNumber}
              onChange={(event) => update("orderNumber", event.target.value)}
            />
          </label>

          <label className="setup-field">
            <span>套餐张数</span>
            <input
              type="text"
              inputMode="numeric"
              autoComplete="off"
              placeholder="可选，套餐包含的精修张数"
              aria-invalid={packageCountInvalid}
              aria-describedby={packageCountInvalid ? packageHintId : undefined}
              value={form.packageCount}
              onChange={(event) => update("packageCount", event.target.value)}
            />
            {packageCountInvalid && (
              <small id={packageHintId} className="field-hint is-invalid">
                请填写正整数，或留空
              </small>
            )}
          </label>

          <div className="erp-toggle">
            <label>
              <input
                type="checkbox"
                aria-describedby={erpHintId}
                checked={form.erpEnabled}
                onChange={(event) => update("erpEnabled", event.target.checked)}
              />
              <span>连接 ERP 自动回传</span>
            </label>
            <small id={erpHintId} className="field-hint">
              未配置时仍可纯本地选片和导出
            </small>
          </div>

          {form.erpEnabled && (
            <div className="erp-fields">
              <label className="setup-field">
                <span>ERP 服务地址</span>
                <input
                  type="url"
                  autoComplete="url"
                  placeholder="https://erp.example.com"
                  value={form.erpUrl}
                  onChange={(event) => update("erpUrl", event.target.value)}
                />
              </label>
              <label className="setup-field">
                <span>设备令牌</span>
                <input
                  type="password"
                  autoComplete="off"
                  placeholder="由 ERP 管理员生成"
                  value={form.deviceToken}
                  onChange={(event) => update("deviceToken", event.target.value)}
                />
              </label>
            </div>
          )}
          {form.erpEnabled && (
            <ErpConnectionTest
              baseUrl={normaliseErpUrl(form.erpUrl)}
              deviceToken={form.deviceToken}
              orderNumber={form.orderNumber}
              {...(checkErpConnection && { check: checkErpConnection })}
            />
          )}

          <label className="setup-field">
            <span>管理员密码</span>
            <input
              type="password"
              autoComplete="new-password"
              minLength={MIN_PASSWORD_LENGTH}
              placeholder="至少 6 位，仅工作人员知道"
              value={form.password}
              onChange={(event) => update("password", event.target.value)}
            />
          </label>

          <div className="folder-row">
            <button type="button" className="secondary-button" onClick={() => void chooseFolder()}>
              选择照片文件夹
            </button>
            <span className="folder-path" title={form.folderPath || undefined}>
              {form.folderPath || "支持店内电脑或 NAS"}
            </span>
          </div>
          {excluded.length > 0 && (
            <p className="excluded-photos">{SETUP_TEXT.excluded(excluded)}</p>
          )}

          <button type="submit" className="primary-button" disabled={busy || plan === undefined}>
            {busy ? "正在准备…" : "生成高速预览"}
          </button>

          <p className="setup-status" role="status" aria-live="polite">
            {status}
          </p>
          {preparing !== null && services.listenCacheProgress !== undefined && (
            <PreparationProgress sessionId={preparing} listen={services.listenCacheProgress} />
          )}
          {error !== "" && (
            <p ref={errorLine} className="setup-error" role="alert">
              {error}
            </p>
          )}
          {damaged !== undefined && !busy && (
            <button
              type="button"
              className="secondary-button"
              disabled={plan === undefined}
              onClick={excludeAndContinue}
            >
              {SETUP_TEXT.excludeAndContinue}
            </button>
          )}
        </form>
      </div>
    </main>
  );
}

interface ResumeCardProps {
  snapshot: LocalSessionSnapshot;
  /** What the session was made from; null while unknown. */
  source: SessionSource | null;
  busy: boolean;
  confirmingAbandon: boolean;
  canAbandon: boolean;
  onResume: () => void;
  onRegenerate: () => void;
  onAbandon: () => void;
  onKeep: () => void;
}

/** The unfinished selection, with the ways out when its previews cannot be loaded. */
function ResumeCard({
  snapshot,
  source,
  busy,
  confirmingAbandon,
  canAbandon,
  onResume,
  onRegenerate,
  onAbandon,
  onKeep,
}: ResumeCardProps) {
  const folderMissing =
    source === null
      ? undefined
      : source.folderPath === null
        ? SETUP_TEXT.folderUnknown
        : source.folderFound
          ? undefined
          : SETUP_TEXT.folderGone(source.folderPath);
  return (
    <section className="resume-card" aria-label="上次未完成选片">
      <div className="resume-summary">
        <h2>继续上次选片</h2>
        <p>
          {snapshot.orderId} · {snapshot.totalCount} 张 · 已跳过 {snapshot.hiddenCount} 张
        </p>
        {source !== null && (
          <p className="resume-detail">
            {SETUP_TEXT.lastActivity(formatActivityTime(source.lastActivityAt))}
          </p>
        )}
        {folderMissing !== undefined && <p className="resume-warning">{folderMissing}</p>}
        {confirmingAbandon && <p className="resume-warning">{SETUP_TEXT.abandonWarning}</p>}
      </div>
      <div className="resume-actions">
        <button type="button" className="secondary-button" disabled={busy} onClick={onResume}>
          继续上次选片
        </button>
        {source !== null && (
          <button
            type="button"
            className="secondary-button"
            disabled={busy || !source.folderFound}
            onClick={onRegenerate}
          >
            重新生成预览
          </button>
        )}
        {canAbandon && (
          <button type="button" className="quiet-button" disabled={busy} onClick={onAbandon}>
            {confirmingAbandon ? "确认放弃此单" : "放弃此单"}
          </button>
        )}
        {confirmingAbandon && (
          <button type="button" className="quiet-button" disabled={busy} onClick={onKeep}>
            保留
          </button>
        )}
      </div>
    </section>
  );
}
