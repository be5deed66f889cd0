export type { ReadySelection } from "./readySelection";
export {
  SetupScreen,
  parsePackageCount,
  preparationPlan,
  type SetupScreenProps,
} from "./SetupScreen";
export { normaliseErpUrl } from "../bridge";
export { measureViewport } from "./viewport";
