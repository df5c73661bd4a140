// The viewer's arithmetic: wrap-around, zoom steps and the pan that keeps a point in place.
import { formatBytes, formatDate } from "../api/format";
import type { MediaItem } from "./item";

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 5;
export const ZOOM_STEP = 1.5;
export const WHEEL_STEP = 1.16;
export const CLICK_ZOOM = ZOOM_STEP * 1.7;
/** How far the picture may be pulled past its edge. */
export const PAN_SLACK = 24;
/** Pointer travel (|dx| + |dy|) that turns a press into a drag rather than a click. */
export const DRAG_THRESHOLD = 3;

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export const ORIGIN: Point = { x: 0, y: 0 };

export const prevIndex = (index: number, count: number) => (index - 1 + count) % count;
export const nextIndex = (index: number, count: number) => (index + 1) % count;

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

export function clampPan(pan: Point, zoom: number, stage: Size | null): Point {
  if (!stage || zoom <= 1) return ORIGIN;
  const limit = (size: number) => (size * (zoom - 1)) / 2 + PAN_SLACK;
  const clamp = (v: number, l: number) => Math.max(-l, Math.min(l, v));
  return { x: clamp(pan.x, limit(stage.width)), y: clamp(pan.y, limit(stage.height)) };
}

export interface ZoomState {
  zoom: number;
  pan: Point;
}

/**
 * Zooms to `wanted` about a point given relative to the stage's centre, keeping the point under
 * the pointer where it was. Without a stage only the zoom changes.
 */
export function zoomAbout(state: ZoomState, wanted: number, d: Point | null, stage: Size | null): ZoomState {
  const zoom = clampZoom(wanted);
  if (!stage || !d || zoom === state.zoom) return { zoom, pan: zoom === 1 ? ORIGIN : state.pan };
  if (zoom === 1) return { zoom, pan: ORIGIN };
  const r = zoom / state.zoom;
  const pan = { x: d.x - (d.x - state.pan.x) * r, y: d.y - (d.y - state.pan.y) * r };
  return { zoom, pan: clampPan(pan, zoom, stage) };
}

export const zoomPercent = (zoom: number) => `${Math.round(zoom * 100)}%`;

export function viewerMeta(item: MediaItem, index: number, count: number): string {
  let text = `${index + 1} / ${count}`;
  if (item.file_size) text += ` · ${formatBytes(item.file_size)}`;
  if (item.created_at) text += ` · ${formatDate(item.created_at)}`;
  if (item.has_raw) text += " · RAW";
  return text;
}

export type ViewerKey = "close" | "prev" | "next" | "zoomIn" | "zoomOut" | "reset";

const KEYS: Record<string, ViewerKey> = {
  Escape: "close",
  ArrowLeft: "prev",
  ArrowRight: "next",
  "+": "zoomIn",
  "=": "zoomIn",
  "-": "zoomOut",
  _: "zoomOut",
  "0": "reset",
};

export const viewerKey = (key: string): ViewerKey | undefined => (Object.hasOwn(KEYS, key) ? KEYS[key] : undefined);
