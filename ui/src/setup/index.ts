export type { ReadySelection } from "./readySelection";
export { resumeHeldSelection } from "./heldSelection";
export {
  SetupScreen,
  parsePackageCount,
  preparationPlan,
  type SetupScreenProps,
} from "./SetupScreen";
export { normaliseErpUrl } from "../bridge";
export { measureViewport } from "./viewport";
