export * from "./ErpClient";
export * from "./SyncWorker";
export * from "./SyncController";
export * from "./verifiedCompletion";
export * from "./BacklogDelivery";
export * from "./backlogStates";
export type { ErpConnectionChange, SyncHandle } from "./syncHandle";
