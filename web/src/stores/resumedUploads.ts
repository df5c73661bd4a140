// Uploads left unfinished by the last session: counted once per sign-in, said once, and shown
// until they were seen running and have finished.
import { uploadQueue } from "../api/commands";
import { countResumable, resumeToastText } from "./rules";
import { useStores } from "./context";
import { createCell, seeded, useSlice } from "./store";

export interface ResumedUploadsState {
  resumedCount: number;
}

export function createResumedUploadsStore(seed: object = {}) {
  const cell = createCell(seeded<ResumedUploadsState>({ resumedCount: 0 }, seed));
  let checked = false;
  let busy = false;
  let seenRunning = false;

  const settle = () => {
    if (cell.get().resumedCount === 0) return;
    if (busy) seenRunning = true;
    else if (seenRunning) cell.set({ resumedCount: 0 });
  };

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    /** Counts the resumable uploads once per sign-in and tells the user through `say`. */
    checkOnce: (say: (text: string) => void) => {
      if (checked) return;
      checked = true;
      uploadQueue().then(
        (jobs) => {
          const n = countResumable(jobs);
          if (n === 0) return;
          cell.set({ resumedCount: n });
          settle();
          say(resumeToastText(n));
        },
        () => {},
      );
    },
    noteUploadsBusy: (running: boolean) => {
      busy = running;
      settle();
    },
    clear: () => {
      checked = false;
      seenRunning = false;
      cell.set({ resumedCount: 0 });
    },
  };
}

export type ResumedUploadsStore = ReturnType<typeof createResumedUploadsStore>;

export const useResumedCount = (): number => useSlice(useStores().resumed, (s) => s.resumedCount);
