// The library totals (media, events, storage used) behind the headline numbers: read at sign-in,
// on request, and again when an upload batch ends so they follow the work just done.
import { storageUsage } from "../api/commands";
import type { StorageUsage } from "../api/types";
import { TOTALS_AFTER_BATCH_MS } from "./rules";
import { useStores } from "./context";
import { createCell, newestRead, seeded, useSlice } from "./store";

export interface LibraryCountsState {
  storage: StorageUsage | null;
  /** A read of the library totals is under way (at sign-in, or asked again). */
  storageLoading: boolean;
  /** Why the last read of the library totals failed; null after a success. */
  storageError: string | null;
  /**
   * Counts the changes the program made to what counts show (an event made or deleted, media
   * deleted or restored): every count on screen reads itself again when it moves.
   */
  changes: number;
}

const UNREAD: LibraryCountsState = { storage: null, storageLoading: false, storageError: null, changes: 0 };

export function createLibraryCountsStore(seed: object = {}) {
  const cell = createCell(seeded(UNREAD, seed));
  const read = newestRead(cell, { value: "storage", loading: "storageLoading", error: "storageError" }, storageUsage);
  let live = false;
  let wasBusy = false;
  let readAt = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancelTimer = () => {
    clearTimeout(timer);
    timer = undefined;
  };

  /** Reads the library totals again; the totals held stay until a new answer arrives. */
  const reloadStorage = () => {
    live = true;
    read.start();
  };

  // Several batches in a row cost one read per period.
  const noteUploadsBusy = (busy: boolean) => {
    const batchEnded = wasBusy && !busy;
    wasBusy = busy;
    cancelTimer();
    if (!batchEnded || !live) return;
    const wait = Math.max(0, readAt + TOTALS_AFTER_BATCH_MS - Date.now());
    timer = setTimeout(() => {
      timer = undefined;
      readAt = Date.now();
      reloadStorage();
    }, wait);
  };

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    reloadStorage,
    noteUploadsBusy,
    /** The program changed what the counts count: the totals are read again, and so is every count shown. */
    noteChange: () => {
      cell.set({ changes: cell.get().changes + 1 });
      reloadStorage();
    },
    /** The session ended: its totals and any read under way are dropped. */
    forget: () => {
      live = false;
      read.drop();
      cancelTimer();
      cell.set({ ...UNREAD, changes: cell.get().changes });
    },
  };
}

export type LibraryCountsStore = ReturnType<typeof createLibraryCountsStore>;

export const useLibraryCounts = <T>(pick: (state: LibraryCountsState) => T): T => useSlice(useStores().library, pick);
