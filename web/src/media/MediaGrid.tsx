// The justified, virtualised grid: rows packed to the measured width, only the rows near the
// visible band of the nearest scrolling ancestor in the document, selection by click and key,
// and a right-click menu. Measurements, width changes and range updates each take one frame.
// The parent owns the selection; the grid hands it changes, never whole selections, so two
// gestures handled before the parent redraws (two clicks in one task) both take effect.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { flushSync } from "react-dom";
import { isVideoItem, thumbnailSrc, type MediaItem } from "./item";
import { hasShape, mergeRatios, nextRange, repack, rowGeometry, scrollParent, type Packing, type RowRange } from "./layout";
import { MediaContextMenu, type MenuAction, type OpenMenu } from "./MediaContextMenu";
import { MediaTile } from "./MediaTile";
import { createThumbnailKeep } from "./thumbnailKeep";
import { clickAction, contextTarget, menuPosition, toggled, withRange, type SelectionUpdate } from "./selection";
import "./media.css";

export interface MediaGridProps {
  items: MediaItem[];
  selected: ReadonlySet<number>;
  onSelectChange: (update: SelectionUpdate) => void;
  onOpen: (index: number) => void;
  actionsFor?: (item: MediaItem, ids: number[]) => MenuAction[];
  isDraggable?: (item: MediaItem) => boolean;
  onTileDragStart?: (item: MediaItem, e: DragEvent) => void;
}

/** Where a right-click opened the menu, and on which item. */
interface MenuAt {
  item: MediaItem;
  x: number;
  y: number;
  viewport: { width: number; height: number };
}

function placed(at: MenuAt, actions: MenuAction[]): OpenMenu {
  return { ...menuPosition(at.x, at.y, actions.length, at.viewport), actions };
}

/**
 * Runs the latest `fn` once on the next animation frame, however often it is asked; when `fn`
 * answers true it runs once more on the frame after.
 */
function useFrameCoalesced(fn: () => boolean | void): { schedule: () => void; cancel: () => void } {
  const latest = useRef(fn);
  const frame = useRef(0);
  useEffect(() => {
    latest.current = fn;
  });
  const schedule = useCallback(() => {
    if (frame.current) return;
    const tick = () => {
      frame.current = 0;
      if (latest.current() === true) frame.current = requestAnimationFrame(tick);
    };
    frame.current = requestAnimationFrame(tick);
  }, []);
  const cancel = useCallback(() => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
  }, []);
  useEffect(() => cancel, [cancel]);
  // One object for the grid's life: effects that depend on it must not run again on every render.
  return useMemo(() => ({ schedule, cancel }), [schedule, cancel]);
}

export function MediaGrid({
  items,
  selected,
  onSelectChange,
  onOpen,
  actionsFor,
  isDraggable,
  onTileDragStart,
}: MediaGridProps) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [ratios, setRatios] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [range, setRange] = useState<RowRange | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [container, setContainer] = useState<HTMLElement | null | undefined>(undefined);

  // The packing is kept between renders: a page added at the end packs only the new items.
  const [packing, setPacking] = useState<Packing | null>(null);
  let current = packing;
  if (!current || current.items !== items || current.ratios !== ratios || current.width !== width) {
    current = repack(packing, items, ratios, width);
    setPacking(current);
  }
  const rows = current.rows;
  const geometry = useMemo(() => rowGeometry(rows), [rows]);

  // ---- width ----
  const pendingWidth = useRef(0);
  const widthFrame = useFrameCoalesced(() => setWidth(pendingWidth.current));
  useLayoutEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    setWidth(el.clientWidth);
    setContainer(scrollParent(el));
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const w = entries[entries.length - 1].contentRect.width;
      if (w > 0) {
        pendingWidth.current = w;
        widthFrame.schedule();
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [widthFrame]);

  // ---- thumbnails ----
  // Held for the grid's life, so a row scrolled back into the band does not fetch them again.
  const [thumbnails] = useState(createThumbnailKeep);

  // ---- measured ratios ----
  const pendingRatios = useRef(new Map<number, number>());
  const ratioFrame = useFrameCoalesced(() => {
    const pending = pendingRatios.current;
    pendingRatios.current = new Map();
    setRatios((stored) => mergeRatios(stored, pending));
  });
  const onImgLoad = useCallback(
    (item: MediaItem, img: HTMLImageElement) => {
      if (img.naturalWidth <= 0 || img.naturalHeight <= 0) return;
      pendingRatios.current.set(item.media_id, img.naturalWidth / img.naturalHeight);
      ratioFrame.schedule();
    },
    [ratioFrame],
  );

  // ---- visible band ----
  // Answers whether the band wants another frame to add its overscan.
  const shownRange = useRef<RowRange | null>(null);
  const measureRange = useCallback((): boolean => {
    const grid = gridRef.current;
    if (!container || !grid) {
      shownRange.current = null;
      setRange(null);
      return false;
    }
    const top = container.getBoundingClientRect().top - grid.getBoundingClientRect().top;
    const { range: next, widen } = nextRange(rows, geometry.tops, top, top + container.clientHeight, shownRange.current);
    shownRange.current = next;
    setRange((old) => (old && old.start === next.start && old.end === next.end ? old : next));
    return widen;
  }, [container, rows, geometry]);
  // The band is committed inside the frame that measured it, so new rows are painted with the
  // scroll that revealed them rather than a frame later.
  const rangeFrame = useFrameCoalesced(() => flushSync(measureRange));
  // Rows added at the end move no row that is drawn, so their band waits for the next frame's
  // measurement instead of being laid out and drawn in the task that added them: a frame that
  // scrolls then never lays out and mounts rows twice. Any other change (a width, a filter) can
  // move every row, so its band is measured before it is painted.
  const grown = current.grown;
  useLayoutEffect(() => {
    if (grown) rangeFrame.schedule();
    else if (measureRange()) rangeFrame.schedule();
  }, [measureRange, rangeFrame, grown]);
  useEffect(() => {
    if (!container) return;
    container.addEventListener("scroll", rangeFrame.schedule, { passive: true });
    window.addEventListener("resize", rangeFrame.schedule);
    return () => {
      container.removeEventListener("scroll", rangeFrame.schedule);
      window.removeEventListener("resize", rangeFrame.schedule);
    };
  }, [container, rangeFrame]);

  // ---- gestures ----
  // The tiles' handlers read the latest props through this, so they stay the same functions for
  // the grid's life and a parent that passes new callbacks on every render redraws no tile.
  const latest = useRef({ items, onSelectChange, onOpen, onTileDragStart, hasMenu: actionsFor !== undefined });
  useEffect(() => {
    latest.current = { items, onSelectChange, onOpen, onTileDragStart, hasMenu: actionsFor !== undefined };
  });
  // The Shift anchor is read by the very next gesture, not after a redraw, so it lives in a ref.
  // It belongs to the list it was set on: a new list (another page, another filter) has none.
  const anchor = useRef({ items, index: -1 });
  const toggle = useCallback((index: number) => {
    const { items, onSelectChange } = latest.current;
    const id = items[index].media_id;
    onSelectChange((prev) => toggled(prev, id));
    anchor.current = { items, index };
  }, []);
  const onClick = useCallback(
    (e: MouseEvent, index: number) => {
      const { items, onSelectChange, onOpen } = latest.current;
      const action = clickAction(e, anchor.current.items === items ? anchor.current.index : -1, index);
      if (action.kind === "toggle") toggle(index);
      else if (action.kind === "range") onSelectChange((prev) => withRange(prev, items, action.from, action.to));
      else onOpen(index);
    },
    [toggle],
  );
  const onKeyDown = useCallback(
    (e: KeyboardEvent, index: number) => {
      if (e.key === "Enter") latest.current.onOpen(index);
      else if (e.key === " ") {
        e.preventDefault();
        toggle(index);
      }
    },
    [toggle],
  );
  const onContextMenu = useCallback((e: MouseEvent, index: number) => {
    const { hasMenu, items, onSelectChange } = latest.current;
    if (!hasMenu) return;
    e.preventDefault();
    const item = items[index];
    onSelectChange((prev) => contextTarget(prev, item.media_id).selection ?? prev);
    setMenu({ item, x: e.clientX, y: e.clientY, viewport: { width: window.innerWidth, height: window.innerHeight } });
  }, []);
  const onDragStart = useCallback(
    (e: DragEvent, index: number) => latest.current.onTileDragStart?.(latest.current.items[index], e),
    [],
  );
  const closeMenu = useCallback(() => setMenu(null), []);
  // The entries are drawn from the selection as rendered, which already holds what the
  // right-click left selected, whatever other gesture came in the same task.
  const openMenu = menu && actionsFor ? placed(menu, actionsFor(menu.item, contextTarget(selected, menu.item.media_id).ids)) : null;

  const shown = range ?? { start: 0, end: rows.length };
  return (
    <div ref={gridRef} className="mgrid" style={{ height: geometry.total }}>
      {rows.slice(shown.start, shown.end).map((row, i) => {
        const r = shown.start + i;
        return (
          <div key={row.tiles[0].item.media_id} className="mrow" style={{ top: geometry.tops[r], height: row.height }}>
            {row.tiles.map(({ item, index, ratio }) => (
              <MediaTile
                key={item.media_id}
                item={item}
                index={index}
                ratio={ratio}
                height={row.height}
                url={thumbnailSrc(item)}
                isSel={selected.has(item.media_id)}
                canDrag={isDraggable?.(item) ?? false}
                isVid={isVideoItem(item)}
                onClick={onClick}
                onContextMenu={onContextMenu}
                onCheck={toggle}
                onKeyDown={onKeyDown}
                onDragStart={onDragStart}
                measure={!hasShape(item)}
                onImgLoad={onImgLoad}
                hold={thumbnails.keep}
              />
            ))}
          </div>
        );
      })}
      <MediaContextMenu menu={openMenu} onClose={closeMenu} />
    </div>
  );
}
