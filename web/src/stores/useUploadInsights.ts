// Figures of the native upload queue, computed from the page's one upload progress store.
import { useMemo } from "react";
import type { QueueEventSummary, UploadProgress } from "../api/types";
import { queuePaused, refreshUploadProgress, useUploadFigure, useUploadProgress } from "./uploadProgress";

export { EMPTY_PROGRESS, progressFromJobs, UPLOAD_PROGRESS_EVENT } from "./uploadProgress";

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

// `holdable`: the pause holds the queue and none of the event's jobs runs.
const eventState = (e: Pick<QueueEventSummary, "completed" | "failed" | "total">, holdable = false): EventUploadState => {
  const active = e.completed + e.failed < e.total;
  return {
    pct: e.total > 0 ? Math.round((e.completed / e.total) * 100) : 0,
    active,
    completed: e.completed,
    total: e.total,
    held: active && holdable,
  };
};

const eventRunning = (p: UploadProgress, eventId: string) =>
  p.jobs.some((j) => j.event_id === eventId && j.state === "uploading");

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
    byEvent.set(e.event_id, eventState(e, paused && !running.has(e.event_id)));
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

// The last summary of an event wins, as in summarize's map.
const eventOf = (p: UploadProgress, eventId: string) => p.events.findLast((e) => e.event_id === eventId);

/**
 * One event's upload figures, for a card that shows only them: it redraws when they change,
 * not at every progress event. None while the queue holds nothing of the event.
 */
export function useEventUploadState(eventId: string): EventUploadState | undefined {
  const completed = useUploadFigure((p) => eventOf(p, eventId)?.completed ?? null);
  const failed = useUploadFigure((p) => eventOf(p, eventId)?.failed ?? 0);
  const total = useUploadFigure((p) => eventOf(p, eventId)?.total ?? 0);
  const holdable = useUploadFigure((p) => queuePaused(p) && !eventRunning(p, eventId));
  return useMemo(
    () => (completed === null ? undefined : eventState({ completed, failed, total }, holdable)),
    [completed, failed, total, holdable],
  );
}

/** Whether the event still has uploads to finish; redraws only when that changes. */
export function useEventUploading(eventId: string): boolean {
  return useUploadFigure((p) => {
    const e = eventOf(p, eventId);
    return e !== undefined && eventState(e).active;
  });
}

// Counted as summarize counts them: one summary an event, the last.
const uploadingEventsOf = (p: UploadProgress) =>
  [...new Map(p.events.map((e) => [e.event_id, e])).values()].filter((e) => eventState(e).active).length;

/** How many events still have uploads to finish; redraws only when that number changes. */
export function useUploadingEvents(): number {
  return useUploadFigure(uploadingEventsOf);
}
