export type { ReadySelection } from "./readySelection";
export { SetupScreen, type SetupScreenProps } from "./SetupScreen";
export { parsePackageCount, preparationPlan } from "./form";
export { normaliseErpUrl } from "../bridge";
export { measureViewport } from "./viewport";
