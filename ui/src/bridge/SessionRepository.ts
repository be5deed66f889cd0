import { callCommand } from "./commands";
import { fromEventRecord, toEventRecord } from "./eventRecords";
import type {
  LocalSessionSnapshot,
  NewLocalSession,
  SelectionEventRecord,
  UiSelectionEvent,
} from "./types";

/** Session storage for one selection; only `appendEvent` uses the bound session id. */
export class SessionRepository {
  constructor(readonly sessionId: string) {}

  createSession(input: NewLocalSession): Promise<LocalSessionSnapshot> {
    return callCommand("create_local_session", { input });
  }

  appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot> {
    return callCommand("append_selection_event", { event: toEventRecord(this.sessionId, event) });
  }

  loadSnapshot(sessionId: string): Promise<LocalSessionSnapshot> {
    return callCommand("load_session_snapshot", { sessionId });
  }

  /** One record that does not map fails the whole listing. */
  async pendingEvents(sessionId: string, limit: number): Promise<UiSelectionEvent[]> {
    const records = await callCommand<SelectionEventRecord[]>("list_pending_sync_events", {
      sessionId,
      limit,
    });
    return records.map(fromEventRecord);
  }

  async markSynced(eventIds: string[]): Promise<void> {
    await callCommand("mark_events_synced", { eventIds });
  }
}
