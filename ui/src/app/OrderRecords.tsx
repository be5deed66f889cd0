import { useMemo, useState } from "react";
import {
  securityServices,
  SessionOwner,
  setupServices,
  type LocalSessionSnapshot,
  type SetupServices,
} from "../bridge";
import { exportSelection } from "../export";
import { listRecentOrders, OrderList, type OrderActions, type OrderSummary } from "../orders";
import { measureViewport, resumeSelection, type ReadySelection } from "../setup";
import { UnlockSheet } from "../workbench";

export interface OrderRecordsProps {
  onBack: () => void;
  onReady: (selection: ReadySelection) => void;
  services?: SetupServices;
  verifyPassword?: (password: string) => Promise<boolean>;
  listOrders?: () => Promise<OrderSummary[]>;
}

/**
 * "订单记录" from the setup screen, behind the admin password: an earlier order exported
 * again, an unfinished one resumed, a completed one reopened and resumed.
 */
export function OrderRecords({
  onBack,
  onReady,
  services = setupServices,
  verifyPassword = securityServices.verifyPassword,
  listOrders = listRecentOrders,
}: OrderRecordsProps) {
  const [unlocked, setUnlocked] = useState(false);

  const actions = useMemo<OrderActions>(() => {
    const snapshotOf = (order: OrderSummary) =>
      services.createRepository(order.sessionId).loadSnapshot(order.sessionId);

    async function open(snapshot: LocalSessionSnapshot): Promise<string | undefined> {
      const source = await services.loadSessionSource(snapshot.sessionId).catch(() => null);
      const context = {
        services,
        viewport: measureViewport(),
        showStatus: () => undefined,
        showProgress: () => undefined,
      };
      const outcome = await resumeSelection(context, snapshot, source);
      if ("selection" in outcome) {
        onReady(outcome.selection);
        return undefined;
      }
      return outcome.error;
    }

    return {
      listOrders,
      exportAgain: async (order) => (await exportSelection(await snapshotOf(order))) !== undefined,
      resume: async (order) => open(await snapshotOf(order)),
      reopen: async (order) => {
        let reopened: LocalSessionSnapshot;
        try {
          const snapshot = await snapshotOf(order);
          // The session's own log numbers the reopening; the ERP hears of it with the
          // session's other waiting events once the order runs again.
          const owner = new SessionOwner(snapshot, services.createRepository(order.sessionId));
          reopened = (await owner.record({ type: "session_reopened" }, { by: "staff" })).snapshot;
        } catch {
          return "未能重新打开此单，请重试";
        }
        return open(reopened);
      },
    };
  }, [services, listOrders, onReady]);

  if (!unlocked) {
    return (
      <main className="app-shell">
        <UnlockSheet
          verifyPassword={verifyPassword}
          onCancel={onBack}
          onUnlocked={() => setUnlocked(true)}
        />
      </main>
    );
  }
  return (
    <main className="app-shell">
      <header className="app-header">
        <span>KAVRI SELECT</span>
      </header>
      <div className="setup-panel">
        <OrderList actions={actions} onBack={onBack} />
      </div>
    </main>
  );
}
