// An event's screen as far as it goes today: its name, and its gallery in the media grid with
// paging, selection and the viewer. The tabs and settings come with their own screens.
import { useCallback, useState } from "react";
import { galleryList } from "../../api/commands";
import { Button, EmptyState, ErrorState, IconArrowLeft, LoadingState } from "../../kit";
import {
  LoadMoreFooter,
  MediaGrid,
  MediaViewer,
  pageItems,
  SelectionBar,
  useLoadMoreTrigger,
  usePagedMedia,
} from "../../media";
import { useNav } from "../../shell/NavProvider";

export function EventScreen({ eventId, eventName }: { eventId: string; eventName: string }) {
  const { navigate } = useNav();
  const fetchPage = useCallback(
    (limit: number, offset: number) => galleryList(eventId, limit, offset).then(pageItems),
    [eventId],
  );
  const paged = usePagedMedia(fetchPage, [eventId]);
  const sentinel = useLoadMoreTrigger(paged.loadMore, paged.hasMore && !paged.loadingMore);
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const [viewing, setViewing] = useState<number | null>(null);
  const close = useCallback(() => setViewing(null), []);

  let body;
  if (paged.loading) body = <LoadingState label="Loading media…" />;
  else if (paged.error) body = <ErrorState message={paged.error} onRetry={paged.reload} />;
  else if (paged.items.length === 0)
    body = <EmptyState title="No media yet" message="Upload a shoot to this event to see it here." />;
  else
    body = (
      <>
        <MediaGrid items={paged.items} selected={selected} onSelectChange={setSelected} onOpen={setViewing} />
        <LoadMoreFooter paged={paged} sentinelRef={sentinel} />
      </>
    );

  return (
    <main className="page page-wide">
      <div className="page-head">
        <div className="page-head-l">
          <Button variant="ghost" size="sm" icon={<IconArrowLeft size={16} />} onClick={() => navigate({ name: "events" })}>
            Events
          </Button>
          <h1 className="page-title">{eventName || "Event"}</h1>
        </div>
      </div>
      {body}
      <SelectionBar count={selected.size} actions={[]} onClear={() => setSelected(new Set())} />
      {viewing !== null && <MediaViewer items={paged.items} index={viewing} onIndex={setViewing} onClose={close} />}
    </main>
  );
}
