// One tile of the grid; memoised, so a tile redraws only when one of its inputs changes.
import { memo, useEffect, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type SyntheticEvent } from "react";
import { cx, IconCheck, IconImage, IconPlay } from "../kit";
import type { MediaItem } from "./item";

export const DRAG_TOOLTIP = "Drag into your file manager or Lightroom · right-click to download";

export interface MediaTileProps {
  item: MediaItem;
  index: number;
  ratio: number;
  height: number;
  url: string | undefined;
  isSel: boolean;
  canDrag: boolean;
  isVid: boolean;
  onClick: (e: MouseEvent, index: number) => void;
  onContextMenu: (e: MouseEvent, index: number) => void;
  onCheck: (index: number) => void;
  onKeyDown: (e: KeyboardEvent, index: number) => void;
  onDragStart: (e: DragEvent, index: number) => void;
  onImgLoad: (item: MediaItem, img: HTMLImageElement) => void;
  /** The item's shape is unknown until its thumbnail loads. */
  measure: boolean;
  /** Holds the tile's picture for the grid, past the tile's own life. */
  hold: (url: string) => void;
}

export const MediaTile = memo(function MediaTile(p: MediaTileProps) {
  const { item, index } = p;
  // A picture that fails to load shows the kit's fallback, not the web view's broken image.
  const [failed, setFailed] = useState<string | null>(null);
  const url = p.url && p.url !== failed ? p.url : undefined;
  const { hold } = p;
  // From the moment the tile asks for it, not only once it has loaded: a fast scroll unmounts
  // many tiles before their pictures arrive, and those would be fetched again on the way back.
  useEffect(() => {
    if (url) hold(url);
  }, [url, hold]);
  return (
    <div
      className={cx("mtile", p.isSel && "mtile-sel", p.canDrag && "mtile-drag")}
      role="button"
      tabIndex={0}
      style={{ width: p.ratio * p.height, height: p.height }}
      draggable={p.canDrag || undefined}
      title={p.canDrag ? DRAG_TOOLTIP : undefined}
      data-index={index}
      onClick={(e) => p.onClick(e, index)}
      onContextMenu={(e) => p.onContextMenu(e, index)}
      onKeyDown={(e) => p.onKeyDown(e, index)}
      onDragStart={p.canDrag ? (e) => p.onDragStart(e, index) : undefined}
    >
      {url ? (
        <img
          className="mtile-img"
          src={url}
          alt=""
          decoding="async"
          draggable={false}
          onLoad={p.measure ? (e: SyntheticEvent<HTMLImageElement>) => p.onImgLoad(item, e.currentTarget) : undefined}
          onError={() => setFailed(url)}
        />
      ) : (
        <span className="mtile-fallback">
          <IconImage size={22} />
        </span>
      )}
      {p.isVid && (
        <span className="mtile-video" aria-hidden="true">
          <IconPlay size={16} />
        </span>
      )}
      <button
        type="button"
        className={cx("mtile-check", p.isSel && "on")}
        aria-label={p.isSel ? "Deselect" : "Select"}
        aria-pressed={p.isSel}
        onClick={(e) => {
          e.stopPropagation();
          p.onCheck(index);
        }}
        onKeyDown={(e) => e.stopPropagation()}
      >
        {p.isSel && <IconCheck size={14} />}
      </button>
    </div>
  );
});
