export { TileLayer } from "./TileLayer";
export { useTiles } from "./useTiles";
export * from "./zoom";
export { useZoomView, type ZoomView } from "./useZoomView";
export { CENTRE_TILES_HELD, useCentreTiles } from "./useCentreTiles";
