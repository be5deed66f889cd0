import { newEventId, nowInstant } from "../bridge";
import type { LocalSessionSnapshot, UiSelectionEvent } from "../bridge";

/** The part of the session repository the workbench panels need. */
export interface EventAppender {
  appendEvent(event: UiSelectionEvent): Promise<LocalSessionSnapshot>;
}

type NewEvent = Omit<UiSelectionEvent, "id" | "at">;

/** Stamps a panel's event with a new id and the current instant. */
export function stampedEvent(event: NewEvent): UiSelectionEvent {
  return { id: newEventId(), ...event, at: nowInstant() };
}
