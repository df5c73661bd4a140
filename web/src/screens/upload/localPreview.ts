// Pictures of local files for thumbnails and the viewer: at most PREVIEW_CONCURRENCY
// `local_preview` calls at once (first in, first out), and one cache for the page keyed by
// path and box. The cache is bounded by the bytes of its data URLs, dropping the least
// recently used pictures first, and is emptied at sign-out so one user's pictures never
// outlive their session.
import { useEffect, useState } from "react";
import { localPreview } from "../../api/commands";
import { PREVIEW_CONCURRENCY } from "./rules";

/** Bytes of data-URL text the cache keeps; a 2560-pixel preview is about 0.5 to 1.5 MB. */
export const PREVIEW_CACHE_BYTES = 48 * 1024 * 1024;

interface Entry {
  call: Promise<string>;
  bytes: number; // 0 while the call runs
}

const cache = new Map<string, Entry>();
let cachedBytes = 0;
let bound = PREVIEW_CACHE_BYTES;
// Raised by every clear: a call that started before it answers its caller but is not kept.
let generation = 0;

let running = 0;
const waiting: (() => void)[] = [];

function limited(work: () => Promise<string>): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const run = () => {
      running++;
      work()
        .then(resolve, reject)
        .finally(() => {
          running--;
          waiting.shift()?.();
        });
    };
    if (running < PREVIEW_CONCURRENCY) run();
    else waiting.push(run);
  });
}

/** Drops the least recently used finished pictures until the cache fits its bound. */
function evict(keep: string) {
  for (const [key, entry] of cache) {
    if (cachedBytes <= bound) return;
    if (key === keep || entry.bytes === 0) continue;
    cache.delete(key);
    cachedBytes -= entry.bytes;
  }
}

export const previewKey = (path: string, maxEdge: number) => `${path}@${maxEdge}`;

export function loadLocalPreview(path: string, maxEdge: number): Promise<string> {
  const key = previewKey(path, maxEdge);
  const held = cache.get(key);
  if (held) {
    // Most recently used goes last.
    cache.delete(key);
    cache.set(key, held);
    return held.call;
  }
  const born = generation;
  const entry: Entry = { call: limited(() => localPreview(path, maxEdge)), bytes: 0 };
  cache.set(key, entry);
  entry.call.then(
    (url) => {
      if (born !== generation || cache.get(key) !== entry) return;
      entry.bytes = url.length;
      cachedBytes += entry.bytes;
      evict(key);
    },
    () => {
      if (cache.get(key) === entry) cache.delete(key);
    },
  );
  return entry.call;
}

/** Empties the cache (sign-out); calls still running answer their callers but are not kept. */
export function clearLocalPreviews(): void {
  generation++;
  cache.clear();
  cachedBytes = 0;
}

/** For tests: the cache's keys, oldest use first, its bytes, and a smaller bound. */
export const previewCacheState = () => ({ keys: [...cache.keys()], bytes: cachedBytes });
export function setPreviewCacheBound(bytes: number): void {
  bound = bytes;
}

export interface LocalPreviewState {
  url?: string;
  loading: boolean;
  unsupported: boolean;
}

const OFF: LocalPreviewState = { loading: false, unsupported: true };
const LOADING: LocalPreviewState = { loading: true, unsupported: false };

/** The picture of one file in one box; answers for an earlier path, box or flag are dropped. */
export function useLocalPreview(path: string, maxEdge: number, enabled: boolean): LocalPreviewState {
  const key = enabled ? previewKey(path, maxEdge) : "";
  const [state, setState] = useState<{ key: string; value: LocalPreviewState }>({ key: "", value: OFF });
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    loadLocalPreview(path, maxEdge).then(
      (url) => live && setState({ key: previewKey(path, maxEdge), value: { url, loading: false, unsupported: false } }),
      () => live && setState({ key: previewKey(path, maxEdge), value: OFF }),
    );
    return () => {
      live = false;
    };
  }, [path, maxEdge, enabled]);
  if (!enabled) return OFF;
  return state.key === key ? state.value : LOADING;
}

/**
 * A local file as the web view reaches it: "fnkmedia://localhost/" with the path as one URI
 * component.
 */
export const localMediaUrl = (path: string) => `fnkmedia://localhost/${encodeURIComponent(path)}`;

declare global {
  interface Window {
    __FENNICK_MEDIA_BASE__?: string;
  }
}

/**
 * A local video as <video> can play it. The web view plays media only from http(s), so the
 * host serves the same files on a loopback origin with a per-run token; without one (the fake
 * host) the media scheme is used.
 */
export function localVideoUrl(path: string): string {
  const base = typeof window !== "undefined" ? window.__FENNICK_MEDIA_BASE__ : undefined;
  return base ? `${base}/${encodeURIComponent(path)}` : localMediaUrl(path);
}
