import type { CacheManifest } from "../bridge";
import { tileLayerStyle, tilesInView, type Pan, type Size } from "./zoom";

/** Tiles this far outside the frame are drawn too, so that a pan finds them loaded. */
const TILE_MARGIN = 256;

export interface TileLayerProps {
  photo: CacheManifest;
  urls: string[];
  pan: Pan;
  scale: number;
  /** The frame the layer is seen through; only the tiles crossing it are drawn. */
  frame: Size;
}

/** The photo's 100 % tiles that can be seen, each at its place, over the screen preview. */
export function TileLayer({ photo, urls, pan, scale, frame }: TileLayerProps) {
  const shown = tilesInView(photo, pan, scale, frame, TILE_MARGIN);
  return (
    <div className="tile-layer" data-testid="tile-layer" style={tileLayerStyle(photo, pan, scale)}>
      {shown.map((index) => {
        const tile = photo.tiles[index]!;
        return (
          <img
            key={`${tile.x}-${tile.y}`}
            src={urls[index]}
            alt=""
            draggable={false}
            style={{
              left: `${tile.x}px`,
              top: `${tile.y}px`,
              width: `${tile.width}px`,
              height: `${tile.height}px`,
            }}
          />
        );
      })}
    </div>
  );
}
