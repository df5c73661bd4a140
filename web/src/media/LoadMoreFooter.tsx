// The end of a paged list: a spinner, a retry after a failed page, or the note at the ceiling.
import { formatCount } from "../api/format";
import { Button, Spinner } from "../kit";
import type { PagedMedia } from "./usePagedMedia";

export const ceilingNote = (count: number, noun = "photos") =>
  `Showing the first ${formatCount(count)} ${noun}. Open the event on the web to browse the rest.`;

export interface LoadMoreFooterProps {
  paged: Pick<PagedMedia, "loadingMore" | "loadMoreError" | "atCeiling" | "items" | "retryLoadMore">;
  sentinelRef: (el: HTMLElement | null) => void;
  noun?: string;
}

export function LoadMoreFooter({ paged, sentinelRef, noun = "photos" }: LoadMoreFooterProps) {
  let body = null;
  if (paged.loadingMore) body = <Spinner />;
  else if (paged.loadMoreError)
    body = (
      <span className="load-more-error" role="status">
        <span className="muted">Couldn't load more.</span>
        <Button variant="ghost" size="sm" onClick={paged.retryLoadMore}>
          Retry
        </Button>
      </span>
    );
  else if (paged.atCeiling) body = <span className="load-more-note muted">{ceilingNote(paged.items.length, noun)}</span>;
  return (
    <div className="load-sentinel" ref={sentinelRef}>
      {body}
    </div>
  );
}
