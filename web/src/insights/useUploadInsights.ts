// Figures of the native upload queue: read once from `upload_queue`, then replaced by every
// "upload://progress" payload. Each instance holds its own subscription.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { uploadQueue } from "../api/commands";
import type { QueueEventSummary, QueueJob, UploadProgress } from "../api/types";
import { useNativeEvent } from "../api/useNativeEvent";

export const UPLOAD_PROGRESS_EVENT = "upload://progress";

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

export const EMPTY_PROGRESS: UploadProgress = { events: [], jobs: [], in_flight: 0, speed_mbps: 0 };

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
  const [progress, setProgress] = useState<UploadProgress>(EMPTY_PROGRESS);
  // Counts every replacement of the progress. A queue answer is applied only when nothing
  // replaced the progress since its request went out: a pushed payload (or a newer answer)
  // that came in meanwhile is fresher than the list the queue read.
  const version = useRef(0);
  const mounted = useRef(true);

  const replace = useCallback((next: UploadProgress) => {
    version.current++;
    setProgress(next);
  }, []);

  const refresh = useCallback(() => {
    const sentAt = version.current;
    uploadQueue().then(
      (jobs) => {
        if (mounted.current && version.current === sentAt) replace(progressFromJobs(jobs));
      },
      () => {},
    );
  }, [replace]);

  useEffect(() => {
    mounted.current = true;
    refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  useNativeEvent<UploadProgress>(UPLOAD_PROGRESS_EVENT, replace);

  return useMemo(() => ({ ...summarize(progress), refresh }), [progress, refresh]);
}
