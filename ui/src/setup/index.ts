export type { ReadySelection } from "./readySelection";
export { resumeHeldSelection } from "./heldSelection";
export { SetupScreen, type SetupScreenProps } from "./SetupScreen";
export { parsePackageCount, preparationPlan } from "./form";
export { normaliseErpUrl } from "../bridge";
export { measureViewport } from "./viewport";
export { resumeSelection } from "./resuming";
export { startRegeneration, type RegenerationServices } from "./regenerating";
