export * from "./ErpClient";
export * from "./SyncWorker";
export * from "./SyncController";
export * from "./verifiedCompletion";
export * from "./BacklogDelivery";
export type { ErpConnectionChange, SyncHandle } from "./syncHandle";
