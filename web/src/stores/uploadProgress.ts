// The page's one view of the native upload queue and of finished import runs. The first reader
// starts one subscription to each event and one `upload_snapshot` read; every screen reads the
// same values through useSyncExternalStore, and the subscriptions end when the last reader goes.
// The pause and the send rate are the program's own and come with every progress: no screen
// keeps one of its own, so each shows the queue as it is, whichever screen paused it.
import { useSyncExternalStore } from "react";
import { uploadSnapshot } from "../api/commands";
import type { ImportDone, QueueEventSummary, QueueJob, UploadProgress } from "../api/types";
import { listen, type UnlistenFn } from "../native";

export const UPLOAD_PROGRESS_EVENT = "upload://progress";
export const IMPORT_DONE_EVENT = "import://done";

export const EMPTY_PROGRESS: UploadProgress = { events: [], jobs: [], in_flight: 0, speed_mbps: 0, paused: false, rate_mbps: 0 };

/** Import runs finished in this page life, and the figures of the last one. */
export interface ImportRuns {
  count: number;
  last: ImportDone | null;
}

const NO_IMPORTS: ImportRuns = { count: 0, last: null };

/** A progress as the queue list alone tells it: no uploads counted as running, no speed. */
export function progressFromJobs(jobs: QueueJob[]): UploadProgress {
  const events = new Map<string, QueueEventSummary>();
  for (const job of jobs) {
    let summary = events.get(job.event_id);
    if (!summary) {
      summary = { event_id: job.event_id, event_name: job.event_name || job.event_id, completed: 0, failed: 0, total: 0 };
      events.set(job.event_id, summary);
    }
    summary.total++;
    if (job.state === "done") summary.completed++;
    if (job.state === "failed") summary.failed++;
  }
  return { events: [...events.values()], jobs, in_flight: 0, speed_mbps: 0 };
}

let progress = EMPTY_PROGRESS;
let imports = NO_IMPORTS;
// Counts every replacement of the progress. A queue answer is applied only when nothing
// replaced the progress since its request went out: a pushed payload that came in meanwhile
// is fresher than the list the queue read.
let version = 0;
let running: { stops: Promise<UnlistenFn | null>[]; live: boolean } | null = null;
const readers = new Set<() => void>();

function changed() {
  readers.forEach((r) => r());
}

function replace(next: UploadProgress) {
  version++;
  progress = next;
  changed();
}

/** Reads the queue again; the answer replaces the progress unless something fresher came. */
export function refreshUploadProgress(): void {
  const sentAt = version;
  const run = running;
  uploadSnapshot().then(
    (next) => {
      if (run?.live && version === sentAt) replace(next);
    },
    () => {},
  );
}

/**
 * The account signed out: what its queue showed (counts, events, speed, pause) goes at once, and
 * a read still under way never lands. The next account's queue is read when it signs in.
 */
export function resetUploadProgress(): void {
  replace(EMPTY_PROGRESS);
  imports = NO_IMPORTS;
}

/** Whether the user's pause holds the queue: the program's switch, or jobs it left paused. */
export const queuePaused = (p: UploadProgress) => p.paused === true || (p.totals?.paused ?? 0) > 0;

function start() {
  const run = { stops: [] as Promise<UnlistenFn | null>[], live: true };
  running = run;
  const follow = <T>(event: string, handler: (payload: T) => void) =>
    listen<T>(event, (e) => {
      if (run.live) handler(e.payload);
    }).then(
      (stop) => {
        // The last reader may have gone before the subscription completed.
        if (!run.live) stop();
        return stop;
      },
      () => null,
    );
  run.stops.push(follow<UploadProgress>(UPLOAD_PROGRESS_EVENT, replace));
  run.stops.push(
    follow<ImportDone>(IMPORT_DONE_EVENT, (last) => {
      imports = { count: imports.count + 1, last };
      changed();
    }),
  );
  refreshUploadProgress();
}

function stop() {
  const run = running;
  if (!run) return;
  running = null;
  run.live = false;
  run.stops.forEach((p) => void p.then((s) => s?.()));
  progress = EMPTY_PROGRESS;
  imports = NO_IMPORTS;
  version++;
}

function subscribe(reader: () => void) {
  readers.add(reader);
  if (!running) start();
  return () => {
    readers.delete(reader);
    // Deferred: a component that re-subscribes at once (strict mode, a key change) keeps the
    // running subscriptions instead of starting them over.
    queueMicrotask(() => {
      if (readers.size === 0) stop();
    });
  };
}

export function useUploadProgress(): UploadProgress {
  return useSyncExternalStore(
    subscribe,
    () => progress,
    () => EMPTY_PROGRESS,
  );
}

/**
 * One figure of the progress, for a reader that shows only it (a badge, a counter): it redraws
 * when that figure changes, not at every progress event. The figure must be a plain value.
 */
export function useUploadFigure<T extends string | number | boolean | null>(figure: (p: UploadProgress) => T): T {
  return useSyncExternalStore(
    subscribe,
    () => figure(progress),
    () => figure(EMPTY_PROGRESS),
  );
}

/** Whether any upload is running or any event still has unfinished jobs. */
export const uploadsBusy = (p: UploadProgress) => p.in_flight > 0 || p.events.some((e) => e.completed + e.failed < e.total);

export function useImportRuns(): ImportRuns {
  return useSyncExternalStore(
    subscribe,
    () => imports,
    () => NO_IMPORTS,
  );
}
