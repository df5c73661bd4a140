// Figures of the native upload queue, computed from the page's one upload progress store.
import { useMemo } from "react";
import type { UploadProgress } from "../api/types";
import { queuePaused, refreshUploadProgress, useUploadProgress } from "../stores/uploadProgress";

export { EMPTY_PROGRESS, progressFromJobs, UPLOAD_PROGRESS_EVENT } from "../stores/uploadProgress";

export interface EventUploadState {
  pct: number;
  active: boolean;
  completed: number;
  total: number;
  /** Unfinished, none of its jobs running, and the pause holds the rest. */
  held: boolean;
}

export interface UploadInsights {
  progress: UploadProgress;
  totalCompleted: number;
  totalFailed: number;
  total: number;
  inFlight: number;
  byEvent: Map<string, EventUploadState>;
  uploadingEvents: number;
  speedMbps: number | null;
  /** The user's pause holds the queue (the program's own state, whichever screen paused it). */
  paused: boolean;
  /** What the uploads send together now, MiB/s; meaningful only while something runs. */
  rateMbps: number | null;
  refresh: () => void;
}

export function summarize(progress: UploadProgress): Omit<UploadInsights, "refresh"> {
  const byEvent = new Map<string, EventUploadState>();
  const paused = queuePaused(progress);
  const running = new Set(progress.jobs.filter((j) => j.state === "uploading").map((j) => j.event_id));
  let totalCompleted = 0;
  let totalFailed = 0;
  let total = 0;
  for (const e of progress.events) {
    totalCompleted += e.completed;
    totalFailed += e.failed;
    total += e.total;
    const active = e.completed + e.failed < e.total;
    byEvent.set(e.event_id, {
      pct: e.total > 0 ? Math.round((e.completed / e.total) * 100) : 0,
      active,
      completed: e.completed,
      total: e.total,
      held: active && paused && !running.has(e.event_id),
    });
  }
  const uploadingEvents = [...byEvent.values()].filter((e) => e.active).length;
  return {
    progress,
    totalCompleted,
    totalFailed,
    total,
    inFlight: progress.in_flight,
    byEvent,
    uploadingEvents,
    speedMbps: progress.speed_mbps,
    paused,
    rateMbps: progress.rate_mbps ?? null,
  };
}

export function useUploadInsights(): UploadInsights {
  const progress = useUploadProgress();
  return useMemo(() => ({ ...summarize(progress), refresh: refreshUploadProgress }), [progress]);
}
