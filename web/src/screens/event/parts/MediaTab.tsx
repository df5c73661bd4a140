// The event's gallery: paged grid, selection and the viewer.
import { useCallback, useState, type ReactNode } from "react";
import { galleryList } from "../../../api/commands";
import { EmptyState, ErrorState, LoadingState } from "../../../kit";
import {
  LoadMoreFooter,
  MediaGrid,
  MediaViewer,
  pageItems,
  SelectionBar,
  useLoadMoreTrigger,
  usePagedMedia,
} from "../../../media";
import type { MediaTabProps } from "./contract";

export const MediaTab: (props: MediaTabProps) => ReactNode = ({ eventId }) => {
  const fetchPage = useCallback(
    (limit: number, offset: number) => galleryList(eventId, limit, offset).then(pageItems),
    [eventId],
  );
  const paged = usePagedMedia(fetchPage, [eventId]);
  const sentinel = useLoadMoreTrigger(paged.loadMore, paged.hasMore && !paged.loadingMore);
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const [viewing, setViewing] = useState<number | null>(null);
  const close = useCallback(() => setViewing(null), []);

  if (paged.loading) return <LoadingState label="Loading gallery…" />;
  if (paged.error) return <ErrorState message={paged.error} onRetry={paged.reload} />;
  if (paged.items.length === 0)
    return <EmptyState title="No photos yet" message="Upload a shoot to this event to fill the gallery." />;
  return (
    <div className="tabpane">
      <MediaGrid items={paged.items} selected={selected} onSelectChange={setSelected} onOpen={setViewing} />
      <LoadMoreFooter paged={paged} sentinelRef={sentinel} />
      <SelectionBar count={selected.size} actions={[]} onClear={() => setSelected(new Set())} />
      {viewing !== null && <MediaViewer items={paged.items} index={viewing} onIndex={setViewing} onClose={close} />}
    </div>
  );
};
