import { useId, useState, type FormEvent } from "react";
import {
  loadErpAddress,
  saveErpAddress,
  saveLastPhotoFolder,
  setupServices,
  type DisplayPixels,
  type SetupServices,
} from "../bridge";
import {
  checkErpConnection as askErpForOrder,
  type ErpConnectionCheck,
} from "../erp/connectionCheck";
import { abandonOffered, useAbandonConfirmation } from "./abandoning";
import { CacheDiskLine } from "./CacheDiskLine";
import { EarlyStartOffer, useEarlyStart } from "./earlyStart";
import { useErpPackage } from "./erpPackage";
import { useExclusions } from "./excluding";
import { EMPTY_FORM, preparationPlan, type PreparationPlan, type SetupForm } from "./form";
import { prepareSelection } from "./preparing";
import type { ReadySelection } from "./readySelection";
import { regenerableFolder, regeneratePreviews } from "./regenerating";
import { ResumeCard } from "./ResumeCard";
import { resumeSelection, useResumeOffer } from "./resuming";
import { savedTokenFor, useSavedDeviceTokens } from "./savedToken";
import { SetupFields } from "./SetupFields";
import { SetupLines } from "./SetupLines";
import { SETUP_TEXT } from "./texts";
import { measureViewport } from "./viewport";
import { useSetupActivity, type SetupContext, type SetupOutcome } from "./workflow";

export interface SetupScreenProps {
  onReady: (selection: ReadySelection) => void;
  services?: SetupServices;
  viewport?: DisplayPixels;
  /** The ERP's order-context request of the connection test and the preparation; the real one when absent. */
  checkErpConnection?: ErpConnectionCheck;
  /** Opens "订单记录"; no button without it. */
  onOpenOrders?: () => void;
}

export function SetupScreen({
  onReady,
  services = setupServices,
  viewport = measureViewport(),
  checkErpConnection = askErpForOrder,
  onOpenOrders,
}: SetupScreenProps) {
  // The device's ERP address comes back for every order; the order number never does.
  const [form, setForm] = useState<SetupForm>(() => ({
    ...EMPTY_FORM,
    erpUrl: loadErpAddress() ?? "",
  }));
  const activity = useSetupActivity();
  const { busy } = activity;
  const offer = useResumeOffer(services);
  const { resumable, source } = offer;
  const exclusions = useExclusions();
  const confirmation = useAbandonConfirmation();
  const early = useEarlyStart();
  const savedToken = savedTokenFor(useSavedDeviceTokens(services.savedDeviceTokens), form.erpUrl);
  const erpPackage = useErpPackage(form, setForm);
  // The resume card's own form, for giving its session up.
  const abandonForm = useId();
  const context: SetupContext = {
    services,
    viewport,
    showStatus: activity.setStatus,
    showProgress: activity.setProgressOf,
    followPreparation: early.follow,
    packageLookup: { check: checkErpConnection, learn: erpPackage.learn },
  };

  const plan = preparationPlan(form, savedToken);

  function update<K extends keyof SetupForm>(field: K, value: SetupForm[K]) {
    setForm((current) => ({ ...current, [field]: value }));
  }

  async function chooseFolder() {
    const chosen = await services.chooseFolder().catch(() => null);
    if (chosen === null) return;
    update("folderPath", chosen);
    activity.setStatus(SETUP_TEXT.folderChosen);
    activity.setError("");
    exclusions.folderChosen(chosen === form.folderPath);
  }

  /** Hands a ready selection over, or shows why there is none. */
  function finish(outcome: SetupOutcome, failedStatus: string) {
    if ("selection" in outcome) {
      const { erpBaseUrl } = outcome.selection;
      if (erpBaseUrl !== undefined) saveErpAddress(erpBaseUrl);
      return onReady(outcome.selection);
    }
    activity.setError(outcome.error);
    activity.setStatus(failedStatus);
  }

  function prepare(run: PreparationPlan, excludedPaths: readonly string[]) {
    exclusions.offer(undefined);
    void activity.run(async () => {
      const seen = erpPackage.shown;
      const outcome = await prepareSelection(
        context,
        { ...run, ...(seen !== undefined && { erpPackageSeen: seen }) },
        excludedPaths,
      );
      if ("packageChoice" in outcome) return activity.setStatus(SETUP_TEXT.choosePackage);
      if ("selection" in outcome) {
        update("password", "");
        saveLastPhotoFolder(run.folderPath);
      }
      if ("damaged" in outcome) exclusions.offer(outcome.damaged);
      finish(outcome, SETUP_TEXT.notEntered);
    });
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || plan === undefined) return;
    prepare(plan, exclusions.excluded);
  }

  function excludeAndContinue() {
    if (busy || plan === undefined) return;
    const next = exclusions.leaveOut();
    if (next !== undefined) prepare(plan, next);
  }

  function resume() {
    if (busy || resumable === null) return;
    void activity.run(async () =>
      finish(await resumeSelection(context, resumable, source), SETUP_TEXT.canStartNew),
    );
  }

  function regenerate() {
    const folderPath = regenerableFolder(source);
    if (busy || resumable === null || source === null || folderPath === undefined) return;
    void activity.run(async () =>
      finish(
        await regeneratePreviews(context, resumable, source, folderPath),
        SETUP_TEXT.canStartNew,
      ),
    );
  }

  function abandon(event: FormEvent) {
    event.preventDefault();
    const { password } = confirmation;
    if (busy || resumable === null || password === "") return;
    confirmation.setPassword("");
    void activity.run(async () => {
      const outcome = await abandonOffered(services, resumable, password);
      if ("error" in outcome) return activity.setError(outcome.error);
      activity.setStatus(outcome.status);
      confirmation.end();
      await offer.refresh();
    });
  }

  return (
    <main className="app-shell">
      <header className="app-header">
        <span>KAVRI SELECT</span>
        {onOpenOrders && (
          <button type="button" className="text-button" disabled={busy} onClick={onOpenOrders}>
            {SETUP_TEXT.orders}
          </button>
        )}
      </header>
      <div className="setup-panel">
        <form className="setup-form" onSubmit={submit} noValidate>
          <div className="setup-title">
            <p className="eyebrow">{SETUP_TEXT.eyebrow}</p>
            <h1>{SETUP_TEXT.title}</h1>
          </div>

          {resumable !== null && (
            <ResumeCard
              snapshot={resumable}
              source={source}
              busy={busy}
              confirmingAbandon={confirmation.confirming}
              abandonPassword={confirmation.password}
              onAbandonPasswordChange={confirmation.setPassword}
              abandonForm={abandonForm}
              onResume={resume}
              onRegenerate={regenerate}
              onAbandon={confirmation.start}
              onKeep={confirmation.end}
            />
          )}

          <SetupFields
            form={form}
            update={update}
            onChooseFolder={() => void chooseFolder()}
            excluded={exclusions.excluded}
            checkErpConnection={checkErpConnection}
            savedToken={savedToken}
            erpPackageCount={erpPackage.shown}
            onPackageCount={erpPackage.learn}
          />
          <CacheDiskLine load={services.previewCacheStatus} busy={busy} />

          <button type="submit" className="primary-button" disabled={busy || plan === undefined}>
            {busy ? SETUP_TEXT.submitting : SETUP_TEXT.submit}
          </button>

          <SetupLines
            status={activity.status}
            error={activity.error}
            progressOf={activity.progressOf}
            listenCacheProgress={services.listenCacheProgress}
            onExclude={exclusions.damaged !== undefined && !busy ? excludeAndContinue : undefined}
            excludeDisabled={plan === undefined}
          />
          {early.followed && (
            <EarlyStartOffer followed={early.followed} onStart={early.startEarly} />
          )}
        </form>
      </div>
      {/* The resume card's own form, outside the setup form it is drawn in. */}
      <form id={abandonForm} hidden onSubmit={abandon} />
    </main>
  );
}
