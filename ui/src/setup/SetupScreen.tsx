import { useEffect, useId, useState, type FormEvent } from "react";
import {
  commandErrorCode,
  newSessionId,
  normaliseErpUrl,
  nowInstant,
  setupServices,
  type CacheProgress,
  type DisplayPixels,
  type LocalSessionSnapshot,
  type SetupServices,
} from "../bridge";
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
  resumeIncomplete: "上次预览缓存不完整，请重新选择原片文件夹",
  resumeFailed: "恢复上次选片失败",
} as const;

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

export interface SetupScreenProps {
  onReady: (selection: ReadySelection) => void;
  services?: SetupServices;
  viewport?: DisplayPixels;
}

export function SetupScreen({
  onReady,
  services = setupServices,
  viewport = measureViewport(),
}: SetupScreenProps) {
  const [form, setForm] = useState<SetupForm>(EMPTY_FORM);
  const [status, setStatus] = useState<string>(SETUP_TEXT.waiting);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [resumable, setResumable] = useState<LocalSessionSnapshot | null>(null);
  const [progress, setProgress] = useState<CacheProgress | null>(null);
  const ids = useId();

  useEffect(() => {
    let shown = true;
    services.latestSession().then(
      (snapshot) => {
        if (shown) setResumable(snapshot);
      },
      () => {
        // No resume card when the store cannot say; a new selection still works.
      },
    );
    return () => {
      shown = false;
    };
    // Asked once, when the screen appears.
  }, []);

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
  }

  async function prepareSelection(run: PreparationPlan) {
    setBusy(true);
    setError("");
    let stopProgress: (() => void) | undefined;
    try {
      const sessionId = newSessionId();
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
          await services.storeDeviceToken(run.deviceToken);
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
      const scanned = await services.scan({ sessionId, folderPath: run.folderPath });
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
      });

      setStatus(SETUP_TEXT.preparing(scanned.length));
      stopProgress = services.listenCacheProgress?.((update) => {
        if (update.sessionId === sessionId) setProgress(update);
      });
      const cacheRoot = await services.cacheRoot();
      const cache = await services.prepare({
        sessionId,
        folderPath: run.folderPath,
        cacheRoot,
        displayPixels: viewport,
      });
      // Verified afresh whatever the preparation reported.
      const verdict = await services.verify(sessionId);
      if (!verdict.ready || !cache.readiness.ready) throw new Error(SETUP_TEXT.verifyFailed);

      if (run.erpBaseUrl !== undefined) services.saveErpConnection(sessionId, run.erpBaseUrl);
      if (run.targetCount !== undefined) services.savePackageTarget?.(sessionId, run.targetCount);
      setStatus(SETUP_TEXT.verified);
      update("password", "");
      onReady({
        session,
        cache,
        repository,
        ...(run.erpBaseUrl !== undefined && { erpBaseUrl: run.erpBaseUrl }),
        ...(run.targetCount !== undefined && { targetCount: run.targetCount }),
      });
    } catch (failure) {
      setError(failureText(failure, SETUP_TEXT.prepareFailed));
      setStatus(SETUP_TEXT.notEntered);
    } finally {
      stopProgress?.();
      setProgress(null);
      setBusy(false);
    }
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || plan === undefined) return;
    void prepareSelection(plan);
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
      const erpBaseUrl = services.loadErpConnection(snapshot.sessionId);
      const targetCount = services.loadPackageTarget?.(snapshot.sessionId);
      onReady({
        session: snapshot,
        cache,
        repository: services.createRepository(snapshot.sessionId),
        ...(erpBaseUrl !== undefined && { erpBaseUrl }),
        ...(targetCount !== undefined && { targetCount }),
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
            <section className="resume-card" aria-label="上次未完成选片">
              <div>
                <h2>继续上次选片</h2>
                <p>
                  {resumable.orderId} · {resumable.totalCount} 张 · 已跳过 {resumable.hiddenCount}{" "}
                  张
                </p>
              </div>
              <button
                type="button"
                className="secondary-button"
                disabled={busy}
                onClick={() => void resume()}
              >
                继续上次选片
              </button>
            </section>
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

          <button type="submit" className="primary-button" disabled={busy || plan === undefined}>
            {busy ? "正在准备…" : "生成高速预览"}
          </button>

          <p className="setup-status" role="status" aria-live="polite">
            {status}
          </p>
          {progress !== null && progress.total > 0 && (
            <progress
              className="setup-progress"
              aria-label="高速预览生成进度"
              max={progress.total}
              value={Math.min(progress.completed, progress.total)}
            />
          )}
          {error !== "" && (
            <p className="setup-error" role="alert">
              {error}
            </p>
          )}
        </form>
      </div>
    </main>
  );
}
