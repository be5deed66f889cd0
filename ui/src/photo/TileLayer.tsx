import type { CacheManifest } from "../bridge";
import { tileLayerStyle, type Pan } from "./zoom";

export interface TileLayerProps {
  photo: CacheManifest;
  urls: string[];
  pan: Pan;
  scale: number;
}

/** The photo's 100 % tiles, each at its place, over the screen preview. */
export function TileLayer({ photo, urls, pan, scale }: TileLayerProps) {
  return (
    <div className="tile-layer" data-testid="tile-layer" style={tileLayerStyle(photo, pan, scale)}>
      {photo.tiles.map((tile, index) => (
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
      ))}
    </div>
  );
}
