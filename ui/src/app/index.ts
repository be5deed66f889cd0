export { AppRoot, mountApp } from "./AppRoot";
export {
  CustomerModeHost,
  createSyncController,
  erpServices,
  type ErpServices,
} from "./CustomerModeHost";
export { LockedExperience, type LockedExperienceProps } from "./LockedExperience";
