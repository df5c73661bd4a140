// The grid's selection gestures and its menu's placement, as pure rules.
import type { MediaItem } from "./item";

/**
 * A change to a selection, worked out from the selection it applies to (React's state updater
 * shape), so gestures handled before the owner redraws each build on the one before.
 */
export type SelectionUpdate = (prev: Set<number>) => Set<number>;

export type ClickAction = { kind: "toggle" } | { kind: "range"; from: number; to: number } | { kind: "open" };

export interface ClickKeys {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function clickAction(keys: ClickKeys, anchor: number, index: number): ClickAction {
  if (keys.ctrlKey || keys.metaKey) return { kind: "toggle" };
  if (keys.shiftKey && anchor >= 0) return { kind: "range", from: Math.min(anchor, index), to: Math.max(anchor, index) };
  return { kind: "open" };
}

export function toggled(selected: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** Adds the items from..to (clamped to the list) to the selection; nothing is removed. */
export function withRange(selected: ReadonlySet<number>, items: readonly MediaItem[], from: number, to: number): Set<number> {
  const next = new Set(selected);
  const last = Math.min(to, items.length - 1);
  for (let i = Math.max(0, from); i <= last; i++) next.add(items[i].media_id);
  return next;
}

/** The ids a right-click acts on, and the selection it leaves: an unselected tile alone. */
export function contextTarget(selected: ReadonlySet<number>, id: number): { ids: number[]; selection: Set<number> | null } {
  if (selected.has(id)) return { ids: [...selected], selection: null };
  return { ids: [id], selection: new Set([id]) };
}

export const MENU_WIDTH = 210;
export const MENU_ENTRY_HEIGHT = 34;
export const MENU_PADDING = 12;

export function menuPosition(
  x: number,
  y: number,
  entries: number,
  viewport: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.min(x, viewport.width - MENU_WIDTH),
    y: Math.min(y, viewport.height - (entries * MENU_ENTRY_HEIGHT + MENU_PADDING)),
  };
}
