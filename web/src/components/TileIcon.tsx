import { Fish, Layers, Leaf, Pickaxe, type LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import type { InstanceRecord } from "../store/types";

// Single-colour marks of the loaders and server software, drawn on a 24 by 24 view box.
export const TILE_GLYPHS: Record<string, string> = {
  fabric: "M3 8 8 3h4L3 12Zm0 8L16 3h4L3 20Zm5 5L21 8v4l-9 9Zm8 0 5-5v4l-1 1Z",
  quilt: "M3 3h5v5H3Zm6.5 0h5v5h-5ZM16 3h5v5h-5ZM3 9.5h5v5H3Zm13 0h5v5h-5ZM3 16h5v5H3Zm6.5 0h5v5h-5Zm6.5 0h5v5h-5Z",
  forge: "M2 6h14c0 3 2 4.5 6 5v1h-6l-2 2v3h3v3H7v-3h3v-3L6 11H2Z",
  neoforge:
    "M3 8h12c0 2.5 2 3.5 5 4v1h-5l-2 2v2h3v3H8v-3h3v-2l-3-4H3ZM18 1.5l1 2.5 2.5 1-2.5 1-1 2.5-1-2.5-2.5-1 2.5-1Z",
  paper: "M5 2h8v6h6v14H5Zm10 0 4 4h-4Z",
  purpur: "M6 3h12v3H6Zm2 4h3v11H8Zm5 0h3v11h-3ZM5 19h14v3H5Z",
  folia: "M20 3C9 3 4 8 4 15c0 2 .5 4 1.5 5.5L4 22h2l1.5-1.5C9 21.5 11 22 13 22c6 0 9-6 7-19Z",
  spigot: "M4 6h9V4h-2V2h6v2h-2v2h3a3 3 0 0 1 3 3v4h-4v-3H4Zm13 10c0 1.5 1 3 2 4-1 1.5-3 1.5-4 0 1-1 2-2.5 2-4Z",
  sponge:
    "M3 3h18v18H3Zm4 3a2 2 0 1 0 0 4 2 2 0 0 0 0-4Zm8 2a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5Zm-6 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4Zm8 3a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3Z",
  korvanta: "M12 1.5 22.5 12 12 22.5 1.5 12Zm0 4.6L6.1 12l5.9 5.9 5.9-5.9Zm0 3.1L14.8 12 12 14.8 9.2 12Z",
  bungeecord:
    "M2 8a4 4 0 0 1 4-4h6a4 4 0 0 1 0 8h-1V9.5h1a1.5 1.5 0 0 0 0-3H6a1.5 1.5 0 0 0 0 3h1V12H6a4 4 0 0 1-4-4Zm20 8a4 4 0 0 1-4 4h-6a4 4 0 0 1 0-8h1v2.5h-1a1.5 1.5 0 0 0 0 3h6a1.5 1.5 0 0 0 0-3h-1V12h1a4 4 0 0 1 4 4Z",
};

export const TILE_FALLBACK_ICONS: Record<string, LucideIcon> = {
  vanilla: Pickaxe,
  leaf: Leaf,
  pufferfish: Fish,
  mohist: Layers,
  arclight: Layers,
};

export const TILE_COLOURS: Record<string, string> = {
  vanilla: "#6cc070",
  fabric: "#dbc8a8",
  quilt: "#c08cf7",
  forge: "#e2894a",
  neoforge: "#f0a060",
  paper: "#f5f5f5",
  purpur: "#c792ea",
  folia: "#7fd18b",
  spigot: "#f4b860",
  sponge: "#f7cf3e",
  korvanta: "#4fa3ff",
  bungeecord: "#f0c040",
  pufferfish: "#f7a35c",
  mohist: "#6fb5ff",
  arclight: "#ff8a65",
  leaf: "#8fd694",
};

const DEFAULT_TILE_COLOUR = "#a1a1aa";

const lookup = <T,>(table: Record<string, T>, id: string): T | undefined =>
  Object.hasOwn(table, id) ? table[id] : undefined;

interface TileIconProps {
  id: string;
  image?: string;
  size: number;
}

export function TileIcon({ id, image, size }: TileIconProps) {
  if (image) {
    return <img className="tile-icon image" src={image} alt="" width={size} height={size} />;
  }
  const glyph = lookup(TILE_GLYPHS, id);
  const Fallback = lookup(TILE_FALLBACK_ICONS, id) ?? Pickaxe;
  const inner = Math.round(size * 0.58);
  const style = { width: size, height: size, "--c": lookup(TILE_COLOURS, id) ?? DEFAULT_TILE_COLOUR } as CSSProperties;
  return (
    <span className="tile-icon" aria-hidden="true" data-tile={id} style={style}>
      {glyph ? (
        <svg width={inner} height={inner} viewBox="0 0 24 24">
          <path fill="currentColor" fillRule="evenodd" d={glyph} />
        </svg>
      ) : (
        <Fallback size={inner} strokeWidth={1.75} />
      )}
    </span>
  );
}

export function InstanceIcon({ instance, size }: { instance: InstanceRecord; size: number }) {
  return <TileIcon id={instance.loader} image={instance.icon} size={size} />;
}
