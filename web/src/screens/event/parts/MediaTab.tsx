// The event's gallery: filters, the paged grid with selection and the viewer, the actions on
// media, drag-out of local originals, albums and the whole-gallery ZIP.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { galleryList } from "../../../api/commands";
import { useNav } from "../../../nav/NavProvider";
import {
  Button,
  EmptyState,
  IconDownload,
  IconImage,
  IconLayers,
  IconSearch,
  IconStar,
  IconTrash,
  IconUpload,
  loaderPanel,
} from "../../../kit";
import {
  AddToAlbumDialog,
  addedToAlbumText,
  LoadMoreFooter,
  MediaGrid,
  MediaViewer,
  pageItems,
  SelectionBar,
  usePagedGrid,
  type BarAction,
  type MediaItem,
  type MenuAction,
  type ViewerAction,
} from "../../../media";
import { useDrafts } from "../../../stores/drafts";
import { usePreferences } from "../../../stores/preferences";
import { useToast } from "../../../toast/ToastProvider";
import { FilterBar } from "../media/FilterBar";
import { countText, rawCount, readFilters, visibleItems, type GalleryFilters } from "../media/rules";
import { useDragOut } from "../media/useDragOut";
import { useMediaActions } from "../media/useMediaActions";
import { ZipExportDialog } from "../media/ZipExportDialog";
import type { MediaTabProps } from "./contract";

/** The selection without ids that are no longer loaded (after a reload that dropped them). */
function pruned(selected: Set<number>, items: readonly MediaItem[]): Set<number> {
  if (selected.size === 0) return selected;
  const loaded = new Set(items.map((item) => item.media_id));
  const kept = [...selected].filter((id) => loaded.has(id));
  return kept.length === selected.size ? selected : new Set(kept);
}

export const MediaTab: (props: MediaTabProps) => ReactNode = ({ eventId, eventName, onCoverChanged }) => {
  const galleryZipExportEnabled = usePreferences((s) => s.galleryZipExportEnabled);
  const { getGalleryFilters, setGalleryFilters } = useDrafts();
  const { navigate } = useNav();
  const { notify } = useToast();
  const [filters, setFilters] = useState<GalleryFilters>(() => readFilters(getGalleryFilters(eventId)));
  const [albumIds, setAlbumIds] = useState<number[] | null>(null);
  const [zipOpen, setZipOpen] = useState(false);

  useEffect(() => setGalleryFilters(eventId, filters), [eventId, filters, setGalleryFilters]);

  const fetchPage = useCallback(
    (limit: number, offset: number) =>
      galleryList(eventId, limit, offset, { mediaType: filters.mediaType }).then(pageItems),
    [eventId, filters.mediaType],
  );
  const { paged, sentinel, selected, setSelected, clearSelection, viewing, setViewing, closeViewer } = usePagedGrid(
    fetchPage,
    [eventId, filters.mediaType],
  );
  const visible = useMemo(() => visibleItems(paged.items, filters), [paged.items, filters]);

  const [seenItems, setSeenItems] = useState(paged.items);
  if (seenItems !== paged.items) {
    setSeenItems(paged.items);
    setSelected((prev) => pruned(prev, paged.items));
  }

  // Any change of the filters starts without a selection and with the viewer closed.
  const changeFilters = useCallback(
    (next: Partial<GalleryFilters>) => {
      setFilters((f) => ({ ...f, ...next }));
      clearSelection();
      closeViewer();
    },
    [clearSelection, closeViewer],
  );
  const clearFilters = () => changeFilters({ query: "", rawOnly: false, mediaType: "all" });

  const act = useMediaActions({ eventId, paged, clearSelection, onCoverChanged });
  const drag = useDragOut(paged.items, selected);

  const actionsFor = (item: MediaItem, ids: number[]): MenuAction[] => {
    const n = ids.length;
    const raws = rawCount(paged.items, ids);
    const entries: (MenuAction | false)[] = [
      { label: `Download ${n}`, onClick: () => act.download(ids) },
      raws > 0 && { label: n === 1 ? "Download RAW" : `Download ${raws} RAW`, onClick: () => act.downloadRaw(ids) },
      { label: `Add ${n} to album…`, onClick: () => setAlbumIds(ids) },
      n === 1 && { label: "Set as event cover", onClick: () => act.setCover(item.media_id) },
      { label: `Delete ${n}`, danger: true, onClick: () => act.remove(ids) },
    ];
    return entries.filter((e): e is MenuAction => e !== false).map((e) => ({ ...e, disabled: act.busy }));
  };

  const viewerActions = (item: MediaItem): ViewerAction[] => {
    const one = [item.media_id];
    const entries: (ViewerAction | false)[] = [
      { key: "download", label: "Download", icon: <IconDownload size={15} />, onClick: () => act.download(one) },
      item.has_raw === true && {
        key: "download-raw",
        label: "Download RAW",
        title: item.raw_original_filename ?? undefined,
        onClick: () => act.downloadRaw(one),
      },
      {
        key: "album",
        label: "Add to album",
        icon: <IconLayers size={15} />,
        onClick: () => {
          setViewing(null);
          setAlbumIds(one);
        },
      },
      { key: "cover", label: "Set as cover", icon: <IconStar size={15} />, onClick: () => act.setCover(item.media_id) },
      { key: "delete", label: "Delete", icon: <IconTrash size={15} />, danger: true, onClick: () => act.remove(one) },
    ];
    return entries.filter((e): e is ViewerAction => e !== false);
  };

  const ids = [...selected];
  const selRaws = rawCount(paged.items, ids);
  const barActions: BarAction[] = [
    { label: "Download", icon: <IconDownload size={15} />, loading: act.busy, onClick: () => act.download(ids) },
    ...(selRaws > 0
      ? [{ label: `Download ${selRaws} RAW`, icon: <IconDownload size={15} />, disabled: act.busy, onClick: () => act.downloadRaw(ids) }]
      : []),
    { label: "Add to album", icon: <IconLayers size={15} />, disabled: act.busy, onClick: () => setAlbumIds(ids) },
    { label: "Delete", variant: "danger", icon: <IconTrash size={15} />, disabled: act.busy, onClick: () => act.remove(ids) },
  ];

  const filterBar = <FilterBar filters={filters} onChange={changeFilters} onClear={clearFilters} />;
  const upload = () => navigate({ name: "upload", eventId });

  // Loading, a failure and a type filter that finds nothing show under the filter bar; an event
  // with no media at all shows only the way to fill it.
  const filteredOut = paged.items.length === 0 && filters.mediaType !== "all";
  const panel = loaderPanel(paged, {
    loading: "Loading gallery…",
    empty: filteredOut && {
      icon: <IconImage />,
      title: `No ${filters.mediaType === "video" ? "videos" : "photos"} in this event`,
      message: "Try a different filter.",
      action: { label: "Clear filters", onClick: clearFilters },
    },
  });
  if (panel)
    return (
      <div className="tabpane">
        {filterBar}
        {panel}
      </div>
    );
  if (paged.items.length === 0)
    return (
      <EmptyState
        icon={<IconImage />}
        title="No photos yet"
        message="Upload a shoot to this event to fill the gallery."
        action={{ label: "Upload photos", onClick: upload }}
      />
    );

  const allSelected = visible.length > 0 && selected.size === visible.length;
  return (
    <div className="tabpane">
      {filterBar}
      <div className="tabpane-bar">
        <span className="muted tnum">{countText(visible.length, paged.items.length, paged.hasMore, selected.size)}</span>
        <span className="spacer" />
        <Button
          size="sm"
          variant="ghost"
          disabled={visible.length === 0}
          onClick={() => (allSelected ? clearSelection() : setSelected(new Set(visible.map((item) => item.media_id))))}
        >
          {allSelected ? "Clear selection" : `Select all loaded (${visible.length})`}
        </Button>
        {galleryZipExportEnabled && (
          <Button size="sm" icon={<IconDownload size={15} />} onClick={() => setZipOpen(true)}>
            Download all
          </Button>
        )}
        <Button size="sm" icon={<IconUpload size={15} />} onClick={upload}>
          Add photos
        </Button>
      </div>
      {visible.length > 0 ? (
        <MediaGrid
          items={visible}
          selected={selected}
          onSelectChange={setSelected}
          onOpen={setViewing}
          actionsFor={actionsFor}
          isDraggable={drag.isDraggable}
          onTileDragStart={drag.onTileDragStart}
        />
      ) : (
        <EmptyState
          icon={<IconSearch />}
          title="No matches in the loaded photos"
          message={
            paged.hasMore
              ? "Only the pages loaded so far are searched — scroll to load more, or clear the filters."
              : "Nothing here matches the current filters."
          }
          action={{ label: "Clear filters", onClick: clearFilters }}
        />
      )}
      <LoadMoreFooter paged={paged} sentinelRef={sentinel} />
      <SelectionBar count={selected.size} actions={barActions} onClear={clearSelection} />
      {viewing !== null && (
        <MediaViewer items={visible} index={viewing} onIndex={setViewing} onClose={closeViewer} actions={viewerActions} />
      )}
      <AddToAlbumDialog
        open={albumIds !== null}
        onClose={() => setAlbumIds(null)}
        eventId={eventId}
        mediaIds={albumIds ?? []}
        onAdded={(n) => {
          clearSelection();
          notify("success", addedToAlbumText(n));
        }}
      />
      <ZipExportDialog open={zipOpen} onClose={() => setZipOpen(false)} eventId={eventId} eventName={eventName} />
    </div>
  );
};
