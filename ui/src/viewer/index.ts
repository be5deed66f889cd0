export { CustomerViewer, type CustomerViewerProps } from "./CustomerViewer";
export { ViewerViewport } from "./ViewerViewport";
export { cacheTilePaths, neighbourWindow, tileLayerStyle, type Pan } from "./viewerModel";
