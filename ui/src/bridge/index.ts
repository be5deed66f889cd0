export * from "./commands";
export * from "./compositing";
export { onDeviceTokenSaved } from "./deviceTokenEvents";
export * from "./deviceMemories";
export * from "./erpConnections";
export * from "./exportFolder";
export * from "./eventRecords";
export * from "./host";
export * from "./ids";
export * from "./packageTargets";
export * from "./previewFeed";
export * from "./rules";
export * from "./services";
export { isValidSessionId } from "./sessionMemory";
export { SessionRepository } from "./SessionRepository";
export * from "./viewerPositions";
export type * from "./types";
export { SessionOwner, withPhotoState, withWaitingEvents } from "./sessionOwner";
export {
  backOff,
  type EventAuthor,
  type EventStore,
  type NewSelectionEvent,
  type RecordOptions,
  type RetryPause,
  type SessionEvents,
  type StoredEvent,
} from "./sessionLog";
export { invariant } from "./invariant";
