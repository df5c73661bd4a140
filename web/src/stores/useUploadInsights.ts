// Figures of the native upload queue, computed from the page's one upload progress store.
import { useMemo } from "react";
import type { UploadProgress } from "../api/types";
import { refreshUploadProgress, useUploadProgress } from "./uploadProgress";

export { EMPTY_PROGRESS, progressFromJobs, UPLOAD_PROGRESS_EVENT } from "./uploadProgress";

export interface EventUploadState {
  pct: number;
  active: boolean;
  completed: number;
  total: number;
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
  refresh: () => void;
}

export function summarize(progress: UploadProgress): Omit<UploadInsights, "refresh"> {
  const byEvent = new Map<string, EventUploadState>();
  let totalCompleted = 0;
  let totalFailed = 0;
  let total = 0;
  for (const e of progress.events) {
    totalCompleted += e.completed;
    totalFailed += e.failed;
    total += e.total;
    byEvent.set(e.event_id, {
      pct: e.total > 0 ? Math.round((e.completed / e.total) * 100) : 0,
      active: e.completed + e.failed < e.total,
      completed: e.completed,
      total: e.total,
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
  };
}

export function useUploadInsights(): UploadInsights {
  const progress = useUploadProgress();
  return useMemo(() => ({ ...summarize(progress), refresh: refreshUploadProgress }), [progress]);
}
