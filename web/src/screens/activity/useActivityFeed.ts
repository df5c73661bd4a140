// The activity feed in pages: a reset load from the start, further pages on request, one load
// at a time (a request during a load is dropped, not queued).
import { useCallback, useEffect, useRef, useState } from "react";
import { activityList } from "../../api/commands";
import { errorText } from "../../api/errors";
import { ACTIVITY_PAGE_SIZE, EMPTY_FEED, entriesOf, joinPage, type Feed } from "./rules";

export interface ActivityFeed extends Feed {
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  reset: () => void;
  more: () => void;
}

export function useActivityFeed(): ActivityFeed {
  const [feed, setFeed] = useState<Feed>(EMPTY_FEED);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const nextOffset = useRef(0);
  const gone = useRef(false);

  const load = useCallback((reset: boolean) => {
    if (busy.current) return;
    busy.current = true;
    const offset = reset ? 0 : nextOffset.current;
    if (reset) {
      setLoading(true);
      setError(null);
    } else setLoadingMore(true);
    activityList(ACTIVITY_PAGE_SIZE, offset)
      .then(
        (answer) => {
          if (gone.current) return;
          const items = entriesOf(answer);
          nextOffset.current = offset + items.length;
          setFeed((old) => joinPage(old, items, offset, reset));
        },
        (failure: unknown) => {
          if (!gone.current) setError(errorText(failure));
        },
      )
      .finally(() => {
        busy.current = false;
        if (gone.current) return;
        setLoading(false);
        setLoadingMore(false);
      });
  }, []);

  useEffect(() => {
    gone.current = false;
    // The first page raises its own flags as its request goes out, as "Refresh" does.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    load(true);
    return () => {
      gone.current = true;
    };
  }, [load]);

  const reset = useCallback(() => load(true), [load]);
  const more = useCallback(() => load(false), [load]);
  return { ...feed, loading, loadingMore, error, reset, more };
}
