// The justified grid's arithmetic: rows packed to the width, where each row starts, and which
// rows a visible band needs. Pure, so the grid component only measures and renders.
import type { MediaItem } from "./item";

export const TARGET_ROW_HEIGHT = 190;
export const GRID_GAP = 8;
/** Rows rendered beyond each edge of the visible band, so a quick scroll finds them drawn. */
export const OVERSCAN_ROWS = 6;
export const DEFAULT_RATIO = 3 / 2;
/** Measured ratios closer than this to the stored one are ignored: no re-pack for a rounding. */
export const RATIO_EPSILON = 0.01;

export interface Tile {
  item: MediaItem;
  index: number;
  ratio: number;
}

export interface Row {
  tiles: Tile[];
  height: number;
}

export function packRows(tiles: readonly Tile[], width: number, target = TARGET_ROW_HEIGHT, gap = GRID_GAP): Row[] {
  if (width <= 0) return [];
  const rows: Row[] = [];
  let current: Tile[] = [];
  let sum = 0;
  for (const tile of tiles) {
    current.push(tile);
    sum += tile.ratio;
    const gaps = gap * (current.length - 1);
    if (sum * target + gaps >= width) {
      rows.push({ tiles: current, height: (width - gaps) / sum });
      current = [];
      sum = 0;
    }
  }
  // The last row keeps the target height: stretched to the width, a lone tile would fill a screen.
  if (current.length > 0) rows.push({ tiles: current, height: target });
  return rows;
}

/** Rows packed from a list of items, with what they were packed from. */
export interface Packing {
  items: readonly MediaItem[];
  ratios: ReadonlyMap<number, number>;
  width: number;
  rows: Row[];
  /** Only items after the previous packing's were added: no row before the last one moved. */
  grown: boolean;
}

/** Whether `next` holds every item of `old`, in the same places, and maybe more after them. */
function extends_(old: readonly MediaItem[], next: readonly MediaItem[]): boolean {
  if (next.length < old.length) return false;
  for (let i = 0; i < old.length; i++) if (old[i] !== next[i]) return false;
  return true;
}

/**
 * Packs `items`; when they only add items after those of `prev`, at the same width and with the
 * same ratios, the rows before `prev`'s last stay as they were and only the rest is packed, so
 * a page arriving at the end of a long list costs its own items, not the whole list's.
 */
export function repack(
  prev: Packing | null,
  items: readonly MediaItem[],
  ratios: ReadonlyMap<number, number>,
  width: number,
): Packing {
  const tilesFrom = (start: number) =>
    items.slice(start).map((item, i) => ({ item, index: start + i, ratio: ratioOf(item, ratios) }));
  const same = prev !== null && prev.width === width && prev.ratios === ratios && prev.rows.length > 0;
  if (!same || !extends_(prev.items, items)) {
    return { items, ratios, width, rows: packRows(tilesFrom(0), width), grown: false };
  }
  // Packing is greedy from each row's first tile: the last row, the only one that may be short,
  // is packed again with the new items after it.
  const kept = prev.rows.slice(0, -1);
  const from = prev.rows[prev.rows.length - 1].tiles[0].index;
  return { items, ratios, width, rows: kept.concat(packRows(tilesFrom(from), width)), grown: true };
}

export interface RowGeometry {
  tops: number[];
  total: number;
}

export function rowGeometry(rows: readonly Row[], gap = GRID_GAP): RowGeometry {
  const tops: number[] = [];
  let y = 0;
  for (const row of rows) {
    tops.push(y);
    y += row.height + gap;
  }
  return { tops, total: rows.length === 0 ? 0 : y - gap };
}

export interface RowRange {
  start: number;
  end: number;
}

/** Rows to render for the band [top, bottom] in grid coordinates, with the overscan on each side. */
export function visibleRange(
  rows: readonly Row[],
  tops: readonly number[],
  top: number,
  bottom: number,
  overscan = OVERSCAN_ROWS,
): RowRange {
  const n = rows.length;
  if (n === 0) return { start: 0, end: 0 };
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] + rows[mid].height >= top) hi = mid;
    else lo = mid + 1;
  }
  const first = lo;
  let end = first;
  while (end < n && tops[end] <= bottom) end++;
  return { start: Math.max(0, first - overscan), end: Math.min(n, end + overscan) };
}

/**
 * The rows to render next. A scroll that outran the overscan (a fling, a drag of the scroll bar)
 * reveals rows that are not drawn: it gets the visible rows alone first, so they reach the screen
 * in this frame, and `widen` asks for one more frame, which adds the overscan.
 */
export function nextRange(
  rows: readonly Row[],
  tops: readonly number[],
  top: number,
  bottom: number,
  shown: RowRange | null,
): { range: RowRange; widen: boolean } {
  const seen = visibleRange(rows, tops, top, bottom, 0);
  const outran = shown !== null && seen.end > seen.start && (seen.start < shown.start || seen.end > shown.end);
  return outran ? { range: seen, widen: true } : { range: visibleRange(rows, tops, top, bottom), widen: false };
}

/** The item names its own width and height; otherwise its thumbnail is measured when it loads. */
export function hasShape(item: MediaItem): boolean {
  return (item.width ?? 0) > 0 && (item.height ?? 0) > 0;
}

export function ratioOf(item: MediaItem, measured: ReadonlyMap<number, number>): number {
  const m = measured.get(item.media_id);
  if (m !== undefined && m > 0) return m;
  if (hasShape(item)) return item.width! / item.height!;
  return DEFAULT_RATIO;
}

/** Merges pending measurements; returns the same map when no entry changed enough to re-pack. */
export function mergeRatios(
  stored: ReadonlyMap<number, number>,
  pending: ReadonlyMap<number, number>,
): ReadonlyMap<number, number> {
  let next: Map<number, number> | null = null;
  for (const [id, ratio] of pending) {
    // An item not measured before is packed with the default ratio: a picture of that shape,
    // the most common one, changes no row and must not re-pack the whole grid.
    const old = stored.get(id) ?? DEFAULT_RATIO;
    if (Math.abs(old - ratio) < RATIO_EPSILON) continue;
    next ??= new Map(stored);
    next.set(id, ratio);
  }
  return next ?? stored;
}

/** The nearest ancestor that scrolls vertically, where the grid's visible band is measured. */
export function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return p;
  }
  return null;
}
