// Paged loading of a long media list: pages of 60, two retries of a brief outage, a ceiling
// past which the rest is left to the web, and the newest load winning over older ones.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { errorText, isTransientError } from "../api/errors";
import type { MediaItem } from "./item";

export const PAGE_SIZE = 60;
export const PAGE_CEILING = 5000;
export const PAGE_RETRY_DELAYS_MS = [800, 1600];

export type FetchPage = (limit: number, offset: number) => Promise<MediaItem[]>;

/** What one answered page means for the next: more may exist, or the ceiling was passed. */
export function afterPage(offset: number, pageLength: number): { offset: number; hasMore: boolean; atCeiling: boolean } {
  const next = offset + pageLength;
  const full = pageLength === PAGE_SIZE;
  return { offset: next, hasMore: full && next <= PAGE_CEILING, atCeiling: full && next > PAGE_CEILING };
}

export interface PagedMedia {
  items: MediaItem[];
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  loadMoreError: string | null;
  hasMore: boolean;
  atCeiling: boolean;
  loadMore: () => void;
  retryLoadMore: () => void;
  reload: () => void;
  removeIds: (ids: readonly number[]) => void;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function fetchWithRetries(fetchPage: FetchPage, offset: number, stale: () => boolean): Promise<MediaItem[]> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await fetchPage(PAGE_SIZE, offset);
    } catch (failure) {
      if (attempt >= PAGE_RETRY_DELAYS_MS.length || !isTransientError(failure)) throw failure;
      await wait(PAGE_RETRY_DELAYS_MS[attempt]);
      // A newer load or the grid's end may have come during the wait: this run asks no more.
      if (stale()) throw failure;
    }
  }
}

export function usePagedMedia(fetchPage: FetchPage, reloadKeys: DependencyList): PagedMedia {
  const [items, setItems] = useState<MediaItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loadMoreError, setLoadMoreError] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [atCeiling, setAtCeiling] = useState(false);
  const offset = useRef(0);
  // Loaded items removed so far: each one moves the service's later items one place up, so the
  // next page starts that much earlier (else as many items would be skipped).
  const removed = useRef(0);
  const itemsNow = useRef(items);
  useEffect(() => {
    itemsNow.current = items;
  });
  const busy = useRef(false);
  const request = useRef(0);
  const fetchRef = useRef(fetchPage);
  useEffect(() => {
    fetchRef.current = fetchPage;
  });
  // Read by loadMore, so that a stale closure never asks again after an error or the last page.
  const flags = useRef({ hasMore: false, loadMoreError: false });
  useEffect(() => {
    flags.current = { hasMore, loadMoreError: loadMoreError !== null };
  });

  const load = useCallback((reset: boolean) => {
    if (!reset && busy.current) return;
    const number = ++request.current;
    const stale = () => number !== request.current;
    if (reset) offset.current = 0;
    if (!reset && offset.current > PAGE_CEILING) {
      setHasMore(false);
      setAtCeiling(true);
      return;
    }
    if (reset) {
      setLoading(true);
      setError(null);
      setLoadMoreError(null);
      setAtCeiling(false);
    } else {
      setLoadingMore(true);
      setLoadMoreError(null);
    }
    busy.current = true;
    const from = offset.current;
    const removedBefore = removed.current;
    fetchWithRetries(fetchRef.current, from, stale)
      .then(
        (page) => {
          if (stale()) return;
          const next = afterPage(from, page.length);
          offset.current = next.offset - (removed.current - removedBefore);
          setHasMore(next.hasMore);
          setAtCeiling(next.atCeiling);
          setItems((old) => (reset ? page : [...old, ...page]));
        },
        (failure: unknown) => {
          if (stale()) return;
          if (reset) setError(errorText(failure));
          else setLoadMoreError(errorText(failure));
        },
      )
      .finally(() => {
        if (stale()) return;
        busy.current = false;
        setLoading(false);
        setLoadingMore(false);
      });
  }, []);

  // The list is fetched from the host: a change of the reload keys starts it again from offset 0.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    load(true);
    // A grid that is gone (or loads anew) wants nothing of the run it started.
    return () => {
      request.current += 1;
    };
    // The caller's reload keys decide when the list starts again, as with useEffect itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, reloadKeys);

  const loadMore = useCallback(() => {
    if (flags.current.hasMore && !flags.current.loadMoreError) load(false);
  }, [load]);
  const retryLoadMore = useCallback(() => load(false), [load]);
  const reload = useCallback(() => load(true), [load]);
  const removeIds = useCallback((ids: readonly number[]) => {
    const gone = new Set(ids);
    const count = itemsNow.current.filter((item) => gone.has(item.media_id)).length;
    removed.current += count;
    offset.current = Math.max(0, offset.current - count);
    setItems((old) => old.filter((item) => !gone.has(item.media_id)));
  }, []);

  return { items, loading, loadingMore, error, loadMoreError, hasMore, atCeiling, loadMore, retryLoadMore, reload, removeIds };
}
