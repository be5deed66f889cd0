export { CustomerViewer, type CustomerViewerProps } from "./CustomerViewer";
export { ViewerViewport } from "./ViewerViewport";
export {
  CustomerEventChain,
  backOff,
  type CustomerEventStore,
  type RetryPause,
} from "./customerEventChain";
export { cacheTilePaths, neighbourWindow, tileLayerStyle, type Pan } from "./viewerModel";
