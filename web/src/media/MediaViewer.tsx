// The full-window viewer: one item at a time with wrap-around, zoom about the pointer, pan by
// dragging, the keyboard, and focus kept inside while it is open.
import { useCallback, useEffect, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { isEditableTarget } from "../api/dom";
import { cx, IconChevronLeft, IconChevronRight, IconClose, IconFit, IconMinus, IconPlus, Spinner, useAnyModalOpen } from "../kit";
import { focusableIn } from "../kit/Modal";
import { isVideoItem, mediaName, previewSrc, thumbnailSrc, type MediaItem } from "./item";
import {
  CLICK_ZOOM,
  clampPan,
  DRAG_THRESHOLD,
  MAX_ZOOM,
  nextIndex,
  ORIGIN,
  prevIndex,
  viewerKey,
  viewerMeta,
  WHEEL_STEP,
  ZOOM_STEP,
  zoomAbout,
  zoomPercent,
  type Point,
  type ZoomState,
} from "./viewerRules";
import "./viewer.css";

export interface ViewerAction {
  key: string;
  label: string;
  icon?: ReactNode;
  title?: string;
  danger?: boolean;
  onClick: (item: MediaItem) => void;
}

export interface ViewerSource {
  url?: string;
  loading?: boolean;
  unsupported?: boolean;
}

export interface MediaViewerProps {
  items: MediaItem[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => void;
  actions?: (item: MediaItem) => ViewerAction[];
  srcFor?: (item: MediaItem) => ViewerSource;
}

export function defaultSource(item: MediaItem): ViewerSource {
  const url = previewSrc(item);
  return { url, loading: false, unsupported: !url && !isVideoItem(item) };
}

interface Drag {
  active: boolean;
  moved: boolean;
  start: Point;
  pan: Point;
}

/** Focus cycling inside the viewer: rendered focusable elements and videos with controls. */
function cycleFocus(box: HTMLElement, e: KeyboardEvent) {
  const items = [
    ...new Set([...focusableIn(box), ...box.querySelectorAll<HTMLElement>("video[controls]")]),
  ].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  e.preventDefault();
  if (items.length === 0) return box.focus();
  const active = document.activeElement as HTMLElement | null;
  const at = active ? items.indexOf(active) : -1;
  const outside = !active || !box.contains(active);
  if (e.shiftKey) {
    (outside || active === box || at <= 0 ? items[items.length - 1] : items[at - 1]).focus();
  } else {
    (outside || at === items.length - 1 || at < 0 ? items[0] : items[at + 1]).focus();
  }
}

export function MediaViewer({ items, index, onIndex, onClose, actions, srcFor }: MediaViewerProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<ZoomState>({ zoom: 1, pan: ORIGIN });
  const [held, setHeld] = useState(false);
  const drag = useRef<Drag>({ active: false, moved: false, start: ORIGIN, pan: ORIGIN });
  const modalOpen = useAnyModalOpen();
  const count = items.length;
  const item = index < count ? items[index] : undefined;

  // Every change of item starts at 100 %, centred.
  const [shownIndex, setShownIndex] = useState(index);
  if (shownIndex !== index) {
    setShownIndex(index);
    setView({ zoom: 1, pan: ORIGIN });
  }

  useEffect(() => {
    if (count === 0) onClose();
    else if (index >= count) onIndex(count - 1);
  }, [count, index, onClose, onIndex]);

  const stageBox = () => stageRef.current?.getBoundingClientRect() ?? null;
  const zoomTo = useCallback((wanted: number, client?: Point) => {
    const box = stageRef.current?.getBoundingClientRect() ?? null;
    const centre = box
      ? { x: box.left + box.width / 2, y: box.top + box.height / 2 }
      : { x: window.innerWidth / 2, y: window.innerHeight / 2 };
    const at = client ?? centre;
    const d = { x: at.x - centre.x, y: at.y - centre.y };
    setView((v) => zoomAbout(v, wanted, d, box));
  }, []);
  const step = useCallback((factor: number) => setView((v) => {
    const box = stageRef.current?.getBoundingClientRect() ?? null;
    return zoomAbout(v, v.zoom * factor, { x: 0, y: 0 }, box);
  }), []);
  const reset = useCallback(() => setView({ zoom: 1, pan: ORIGIN }), []);

  // Focus moves in on open and back out on close.
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) box.focus();
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  const keyState = useRef({ index, count, onIndex, onClose, step, reset });
  useEffect(() => {
    keyState.current = { index, count, onIndex, onClose, step, reset };
  });
  useEffect(() => {
    if (modalOpen) return;
    const onKey = (e: KeyboardEvent) => {
      const box = boxRef.current;
      if (e.key === "Tab") {
        if (box) cycleFocus(box, e);
        return;
      }
      if (isEditableTarget(e.target)) return;
      const k = keyState.current;
      const action = viewerKey(e.key);
      if (!action || k.count === 0) return;
      e.preventDefault();
      if (action === "close") k.onClose();
      else if (action === "prev") k.onIndex(prevIndex(k.index, k.count));
      else if (action === "next") k.onIndex(nextIndex(k.index, k.count));
      else if (action === "zoomIn") k.step(ZOOM_STEP);
      else if (action === "zoomOut") k.step(1 / ZOOM_STEP);
      else k.reset();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [modalOpen]);

  // React listens to the wheel passively, so its handler cannot keep the page from scrolling
  // while the wheel zooms: the stage takes the wheel with a listener of its own.
  const wheel = useRef<(e: WheelEvent) => void>(() => {});
  useEffect(() => {
    wheel.current = (e) => {
      if (!item || isVideoItem(item)) return;
      e.preventDefault();
      zoomTo(view.zoom * (e.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP), { x: e.clientX, y: e.clientY });
    };
  });
  const shown = item !== undefined;
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (e: WheelEvent) => wheel.current(e);
    stage.addEventListener("wheel", onWheel, { passive: false });
    return () => stage.removeEventListener("wheel", onWheel);
  }, [shown]);

  if (!item) return null;
  const name = mediaName(item);
  const video = isVideoItem(item);
  const source = srcFor ? srcFor(item) : defaultSource(item);
  const zoomed = view.zoom > 1;

  const onPointerDown = (e: PointerEvent<HTMLImageElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { active: true, moved: false, start: { x: e.clientX, y: e.clientY }, pan: view.pan };
    setHeld(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLImageElement>) => {
    const d = drag.current;
    if (!d.active) return;
    const dx = e.clientX - d.start.x;
    const dy = e.clientY - d.start.y;
    if (Math.abs(dx) + Math.abs(dy) > DRAG_THRESHOLD) d.moved = true;
    if (zoomed) setView((v) => ({ ...v, pan: clampPan({ x: d.pan.x + dx, y: d.pan.y + dy }, v.zoom, stageBox()) }));
  };
  const onPointerUp = (e: PointerEvent<HTMLImageElement>) => {
    const d = drag.current;
    if (!d.active) return;
    d.active = false;
    setHeld(false);
    if (d.moved || video) return;
    if (zoomed) reset();
    else zoomTo(CLICK_ZOOM, { x: e.clientX, y: e.clientY });
  };

  let stage: ReactNode;
  if (video) {
    stage = (
      <video className="lb-media" src={item.photo ?? undefined} poster={thumbnailSrc(item)} preload="metadata" controls autoPlay />
    );
  } else if (source.loading) {
    stage = (
      <div className="lb-loading" aria-live="polite">
        <Spinner size={26} />
      </div>
    );
  } else if (source.url) {
    stage = (
      <img
        className="lb-media"
        src={source.url}
        alt={name}
        draggable={false}
        style={{
          transform: `translate(${view.pan.x}px, ${view.pan.y}px) scale(${view.zoom})`,
          cursor: zoomed ? "grab" : "zoom-in",
          transition: held ? "none" : "transform 0.16s ease",
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          drag.current.active = false;
          setHeld(false);
        }}
      />
    );
  } else {
    stage = <div className="lb-nomedia">Preview unavailable</div>;
  }

  return (
    <div ref={boxRef} className="lb" role="dialog" aria-modal="true" aria-label={`Media viewer: ${name}`} tabIndex={-1}>
      <div className="lb-top">
        <div>
          <div className="lb-name" title={name}>
            {name}
          </div>
          <div className="lb-meta">{viewerMeta(item, index, count)}</div>
        </div>
        <div>
          {actions?.(item).map((a) => (
            <button
              key={a.key}
              type="button"
              className={cx("lb-btn", a.danger && "lb-btn-danger")}
              title={a.title}
              onClick={() => a.onClick(item)}
            >
              {a.icon}
              {a.label}
            </button>
          ))}
          <button type="button" className="lb-btn lb-btn-icon" aria-label="Close" onClick={onClose}>
            <IconClose size={18} />
          </button>
        </div>
      </div>
      {count > 1 && (
        <>
          <button type="button" className="lb-nav lb-prev" aria-label="Previous" onClick={() => onIndex(prevIndex(index, count))}>
            <IconChevronLeft />
          </button>
          <button type="button" className="lb-nav lb-next" aria-label="Next" onClick={() => onIndex(nextIndex(index, count))}>
            <IconChevronRight />
          </button>
        </>
      )}
      <div
        ref={stageRef}
        className={cx("lb-stage", zoomed ? "zoomed" : !video && "zoomable")}
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) onClose();
        }}
      >
        {stage}
      </div>
      {!video && source.url && (
        <div className="lb-zoom">
          <button type="button" aria-label="Zoom out" disabled={view.zoom <= 1} onClick={() => step(1 / ZOOM_STEP)}>
            <IconMinus size={16} />
          </button>
          <button type="button" className="lb-zoom-pct" aria-label="Reset zoom" onClick={reset}>
            {zoomPercent(view.zoom)}
          </button>
          <button type="button" aria-label="Zoom in" disabled={view.zoom >= MAX_ZOOM} onClick={() => step(ZOOM_STEP)}>
            <IconPlus size={16} />
          </button>
          <button type="button" aria-label="Fit" disabled={!zoomed} onClick={reset}>
            <IconFit size={16} />
          </button>
        </div>
      )}
    </div>
  );
}
