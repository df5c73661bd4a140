// The folders watched for new photos in this session, with their counts read again while any
// watch runs.
import { listWatches, startWatch, stopWatch } from "../api/commands";
import { errorText } from "../api/errors";
import type { WatchInfo } from "../api/types";
import { WATCH_POLL_MS } from "./rules";
import { useStores } from "./context";
import { createCell, followers, seeded, useSlice } from "./store";

export interface FolderWatch {
  path: string;
  canonical: string;
  eventId: string;
  eventName: string;
  albumId?: number;
  albumName?: string;
  pickedUp: number;
  skipped: number;
  /** Subfolders that are not watched, so files dropped there are not picked up. */
  unwatched?: string[];
  /** Files not whole yet, and the paths of those that have waited too long. */
  waiting?: number;
  notComplete?: string[];
  /** Why the last stop failed; the watch may still be running natively. */
  error?: string;
}

export interface WatchesState {
  watches: FolderWatch[];
}

const ignore = () => {};

// What each poll refreshes of a watch.
const countsOf = (w: WatchInfo) => ({
  pickedUp: w.picked_up,
  skipped: w.skipped,
  unwatched: w.unwatched_folders?.map((f) => f.path),
  waiting: w.waiting,
  notComplete: w.not_complete,
});

const watchFrom = (w: WatchInfo): FolderWatch => ({
  path: w.path,
  canonical: w.canonical,
  eventId: w.event_id,
  eventName: w.event_name,
  albumId: w.album_id,
  albumName: w.album_name,
  ...countsOf(w),
});

export function createWatchesStore(seed: object = {}) {
  const cell = createCell(seeded<WatchesState>({ watches: [] }, seed));
  const edit = (change: (list: FolderWatch[]) => FolderWatch[]) => cell.set({ watches: change(cell.get().watches) });
  // Moved on at every sign-out: a watch whose start answers after it belongs to no session, so
  // it is stopped rather than listed for the next one.
  let session = 0;

  const startFolderWatch = async (
    path: string,
    eventId: string,
    eventName: string,
    albumId?: number | null,
    albumName?: string | null,
  ) => {
    const mine = session;
    const answer = await startWatch(path, eventId, eventName, albumId ?? null, albumName ?? null);
    if (mine !== session) {
      stopWatch(answer.canonical).catch(ignore);
      return;
    }
    edit((list) => [...list, watchFrom(answer)]);
  };

  const drop = (canonical: string) => edit((list) => list.filter((w) => w.canonical !== canonical));
  // A failed stop may leave the folder watched natively: the row stays with the failure shown
  // until the native list says the watch is gone.
  const stopFolderWatch = async (canonical: string) => {
    try {
      await stopWatch(canonical);
    } catch (failure) {
      const error = `Couldn't stop watching: ${errorText(failure)}`;
      edit((list) => list.map((w) => (w.canonical === canonical ? { ...w, error } : w)));
      listWatches().then((answer) => {
        if (!answer.some((w) => w.canonical === canonical)) drop(canonical);
      }, ignore);
      throw failure;
    }
    drop(canonical);
  };

  const refreshCounts = () =>
    listWatches().then((answer) => {
      const fresh = new Map(answer.map((w) => [w.canonical, w]));
      edit((list) =>
        list.map((w) => {
          const f = fresh.get(w.canonical);
          return f ? { ...w, ...countsOf(f) } : w;
        }),
      );
    }, ignore);

  // The counts are polled only while the page follows the store and some watch runs; a watch
  // added or removed starts the period over.
  let timer: ReturnType<typeof setInterval> | undefined;
  let polledFor = -1;
  const syncPoll = () => {
    const count = page.active() ? cell.get().watches.length : 0;
    if (count === polledFor) return;
    polledFor = count;
    clearInterval(timer);
    timer = count > 0 ? setInterval(() => void refreshCounts(), WATCH_POLL_MS) : undefined;
  };
  const page = followers(syncPoll);
  cell.subscribe(syncPoll);

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    startFolderWatch,
    stopFolderWatch,
    /** Keeps the counts polled while watches run, until the returned function is called. */
    follow: page.follow,
    /** Forgets the session's watches (the caller stops them natively). */
    clear: () => {
      session++;
      cell.set({ watches: [] });
    },
  };
}

export type WatchesStore = ReturnType<typeof createWatchesStore>;

export const useWatches = <T>(pick: (state: WatchesState) => T): T => useSlice(useStores().watches, pick);
