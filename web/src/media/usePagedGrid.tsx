// A paged media list with what every screen around its grid keeps: the load-more trigger, the
// selection, and the item open in the viewer.
import { useCallback, useState, type DependencyList, type Dispatch, type SetStateAction } from "react";
import { MediaViewer, type ViewerAction } from "./MediaViewer";
import type { MediaItem } from "./item";
import { useLoadMoreTrigger } from "./useLoadMoreTrigger";
import { usePagedMedia, type FetchPage, type PagedMedia } from "./usePagedMedia";

export interface PagedGrid {
  paged: PagedMedia;
  sentinel: (el: HTMLElement | null) => void;
  selected: Set<number>;
  setSelected: Dispatch<SetStateAction<Set<number>>>;
  clearSelection: () => void;
  viewing: number | null;
  setViewing: (index: number | null) => void;
  closeViewer: () => void;
}

/** `fetchPage` may be a new function on every render: the newest is used for each page. */
export function usePagedGrid(fetchPage: FetchPage, reloadKeys: DependencyList): PagedGrid {
  const paged = usePagedMedia(fetchPage, reloadKeys);
  const sentinel = useLoadMoreTrigger(paged.loadMore, paged.hasMore && !paged.loadingMore);
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const [viewing, setViewing] = useState<number | null>(null);
  const clearSelection = useCallback(() => setSelected(new Set()), []);
  const closeViewer = useCallback(() => setViewing(null), []);
  return { paged, sentinel, selected, setSelected, clearSelection, viewing, setViewing, closeViewer };
}

/** The viewer over the grid's loaded items while one is open. */
export function PagedGridViewer({ grid, actions }: { grid: PagedGrid; actions: (item: MediaItem) => ViewerAction[] }) {
  if (grid.viewing === null) return null;
  return (
    <MediaViewer
      items={grid.paged.items}
      index={grid.viewing}
      onIndex={grid.setViewing}
      onClose={grid.closeViewer}
      actions={actions}
    />
  );
}
