// Pure rules of the Upload screen and its queue: limits, kinds of files, the texts that count
// things, the queue's figures and groups, and the remaining time.
import { itemsOf, type AlbumList } from "../../api/answers";
import { splitPaths } from "../../api/paths";
import { formatCount, pluralS } from "../../api/format";
import type { DupCheckFile, EventSummary, JobState, QueueEventSummary, QueueJob, StagedFile, StagedRow, UploadProgress } from "../../api/types";
import type { ChipTone } from "../../kit";

export const ROW_LIST_LIMIT = 200;
export const THUMB_EDGE = 256;
export const VIEWER_EDGE = 2560;
export const PREVIEW_CONCURRENCY = 6;

export const PREVIEWABLE_IMAGE_EXTS = new Set(["jpg", "jpeg", "png"]);
export const VIDEO_EXTS = new Set(["mp4", "mov", "m4v", "avi", "mkv", "webm", "hevc", "3gp", "mts", "m2ts"]);
export const RAW_EXTS = new Set(["cr3", "cr2", "nef", "arw", "dng", "raf", "orf", "rw2", "pef", "srw", "3fr"]);

export const PICK_TARGET_FIRST = "Pick a target event first.";

/** A staged row as the screen keeps it: the album fields stay with the native batch. */
export type StageRow = Pick<StagedRow, "path" | "name" | "ext" | "size_bytes" | "media_type" | "is_duplicate" | "path_bytes">;

export const toStageRow = ({ path, name, ext, size_bytes, media_type, is_duplicate, path_bytes }: StagedRow): StageRow => ({
  path,
  name,
  ext,
  size_bytes,
  media_type,
  is_duplicate: Boolean(is_duplicate),
  ...(path_bytes ? { path_bytes } : {}),
});

// Names as a person reads them: IMG_2 before IMG_10, case aside.
const NAME_ORDER = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** The staged rows by name, naturally; the directory's own order means nothing to the reader. */
export const byNaturalName = <R extends { name: string; path: string }>(rows: readonly R[]): R[] =>
  [...rows].sort((a, b) => NAME_ORDER.compare(a.name, b.name) || NAME_ORDER.compare(a.path, b.path));

/** What the import is given: shown paths, and the own bytes of those a path text cannot name. */
export const importArgs = (rows: readonly StageRow[]) => splitPaths(rows);

/** What tells two staged files apart: their own bytes when the shown path is not them (names that differ only there show alike). */
export const stageKey = (f: Pick<StagedFile, "path" | "path_bytes">) => (f.path_bytes ? `bytes:${f.path_bytes}` : `path:${f.path}`);


export const uploadableEvents = (events: readonly EventSummary[]) => events.filter((e) => e.is_uploadable);

/** The target to move to, or the current one when it is still an uploadable event. */
export function defaultTarget(
  current: string,
  uploadable: readonly EventSummary[],
  routeEventId: string | undefined,
  preferred: string,
): string {
  if (uploadable.length === 0) return current;
  const has = (id: string | undefined) => !!id && uploadable.some((e) => e.id === id);
  if (has(current)) return current;
  if (has(routeEventId)) return routeEventId as string;
  if (has(preferred)) return preferred;
  return uploadable[0].id;
}

export const droppedText = (n: number) =>
  `${formatCount(n)} file${pluralS(n)} no longer found ${n === 1 ? "was" : "were"} removed from your batch.`;

export const addedText = (kept: number, found: number) =>
  `Added ${kept} file${pluralS(kept)} to review` + (found > kept ? ` · ${found - kept} already staged` : "");

export const duplicatesFoundText = (n: number) => `${n} file${pluralS(n)} already in this event — will be skipped.`;

const dupKey = (filename: string, size: number) => `${filename} ${size}`;

/** The kept files whose name and size the service reported as already held. */
export function newDuplicates(kept: readonly StagedFile[], answer: readonly DupCheckFile[]): StagedFile[] {
  if (answer.length === 0) return [];
  const held = new Set(answer.map((d) => dupKey(d.filename, d.size)));
  return kept.filter((f) => held.has(dupKey(f.name, f.size_bytes)));
}

export interface StageSummary {
  size: number;
  duplicates: number;
  uploadable: StageRow[];
  allDuplicates: boolean;
}

export function stageSummary(rows: readonly StageRow[]): StageSummary {
  const uploadable = rows.filter((r) => !r.is_duplicate);
  return {
    size: rows.reduce((sum, r) => sum + (r.size_bytes || 0), 0),
    duplicates: rows.length - uploadable.length,
    uploadable,
    allDuplicates: rows.length > 0 && uploadable.length === 0,
  };
}

/** A collection (album) of an event as the pickers list it. */
export interface Collection {
  id: number;
  name: string;
}

/** The `items` of an `albums_list` answer; anything else is no collection. */
export const collectionItems = (answer: AlbumList): Collection[] => itemsOf(answer);

export const targetLabel = (name: string, collection?: string | null) =>
  name ? name + (collection ? ` / ${collection}` : "") : "";

export function stageHeading(rows: number, sizeText: string, duplicates: number, label: string): string {
  return (
    `${formatCount(rows)} file${pluralS(rows)} · ${sizeText || "0 B"} ready` +
    (duplicates > 0 ? ` · ${formatCount(duplicates)} duplicate${pluralS(duplicates)}` : "") +
    (label ? ` for “${label}”` : "")
  );
}

export function stageLine(s: StageSummary): string {
  if (s.allDuplicates) return "All selected files are already in this event.";
  if (s.duplicates > 0) return "Duplicates are badged below and will be skipped. Nothing has left this machine yet.";
  return "Review the batch, then upload. Nothing has left this machine yet.";
}

/** The toast of a started batch; a paused queue holds it, so it does not say it uploads. */
export const startText = (n: number, label: string, duplicates: number, paused = false) =>
  `${paused ? "Queued (paused):" : "Uploading"} ${formatCount(n)} file${pluralS(n)} → ${label}` +
  (duplicates > 0 ? ` · ${formatCount(duplicates)} already in event skipped` : "");

export const notQueuedText = (n: number, reason: string | null) =>
  `${formatCount(n)} file${pluralS(n)} could not be queued` + (reason ? `: ${reason}` : "");

export const nothingNewText = (event: string, n: number) =>
  `Nothing new to upload for ${event} — those ${formatCount(n)} file${pluralS(n)} are already in this event (uploading or already delivered).`;

/** The event media count of `event_stats`: total media, else photos, else unknown. */
export function eventMediaCount(stats: unknown): number | null {
  const s = stats as { total_media?: unknown; total_photos?: unknown } | null;
  if (typeof s?.total_media === "number") return s.total_media;
  if (typeof s?.total_photos === "number") return s.total_photos;
  return null;
}

// ---- the queue ----

export const QUEUE_STATE_LABELS: Record<JobState, string> = {
  uploading: "Uploading",
  failed: "Failed",
  pending: "Queued",
  paused: "Paused",
  done: "Done",
};

export const QUEUE_STATE_TONES: Record<JobState, ChipTone> = {
  uploading: "amber",
  failed: "danger",
  pending: "neutral",
  paused: "moss",
  done: "ok",
};

const STATE_RANK: Record<JobState, number> = { uploading: 0, failed: 1, pending: 2, paused: 3, done: 4 };

export const queueStateRank = (state: string) => STATE_RANK[state as JobState] ?? STATE_RANK.pending;

export interface QueueStats {
  uploading: number;
  done: number;
  failed: number;
  queued: number;
  /** Of the queued, those the user's pause holds back. */
  paused: number;
  total: number;
  doneBytes: number;
  remainBytes: number;
  allBytes: number;
  overallPct: number;
}

const clamp01 = (x: number) => (Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0);

export function queueStats(jobs: readonly QueueJob[]): QueueStats {
  const s: QueueStats = { uploading: 0, done: 0, failed: 0, queued: 0, paused: 0, total: jobs.length, doneBytes: 0, remainBytes: 0, allBytes: 0, overallPct: 0 };
  for (const job of jobs) {
    const bytes = job.size_bytes || 0;
    s.allBytes += bytes;
    if (job.state === "uploading") {
      const f = clamp01(job.pct / 100);
      s.uploading++;
      s.doneBytes += bytes * f;
      s.remainBytes += bytes * (1 - f);
    } else if (job.state === "done") {
      s.done++;
      s.doneBytes += bytes;
    } else if (job.state === "failed") {
      s.failed++;
    } else {
      s.queued++;
      if (job.state === "paused") s.paused++;
      s.remainBytes += bytes;
    }
  }
  s.overallPct = s.total > 0 ? Math.min(100, Math.max(0, (s.done / s.total) * 100)) : 0;
  return s;
}

/**
 * The queue's figures from a progress: the catalog's totals when the progress carries them,
 * with the running jobs' shares added from their rows; else counted from the jobs it lists.
 * A pause is told apart only in a full job list: the totals count paused jobs as queued.
 */
export function progressStats(progress: Pick<UploadProgress, "jobs" | "totals">): QueueStats {
  const t = progress.totals;
  if (!t) return queueStats(progress.jobs);
  let runningDone = 0;
  let runningLeft = 0;
  for (const job of progress.jobs) {
    if (job.state !== "uploading") continue;
    const f = clamp01(job.pct / 100);
    runningDone += (job.size_bytes || 0) * f;
    runningLeft += (job.size_bytes || 0) * (1 - f);
  }
  return {
    uploading: t.uploading,
    done: t.done,
    failed: t.failed,
    queued: t.queued,
    paused: 0,
    total: t.total,
    doneBytes: t.done_bytes + runningDone,
    remainBytes: t.queued_bytes + runningLeft,
    allBytes: t.all_bytes,
    overallPct: t.total > 0 ? Math.min(100, Math.max(0, (t.done / t.total) * 100)) : 0,
  };
}

/**
 * The remaining time of `remainBytes` at `speedMbps` MiB per second. The total is rounded
 * first (to seconds below an hour, to minutes from an hour) and then split, so a rest never
 * reads 60: 119.6 s is "2m", 59.6 s is "1m", 3599.7 s is "1h".
 */
export function formatEta(remainBytes: number, speedMbps: number | null | undefined): string {
  if (!(remainBytes > 0) || typeof speedMbps !== "number" || !(speedMbps > 0)) return "—";
  const seconds = remainBytes / (speedMbps * 1_048_576);
  if (!Number.isFinite(seconds) || seconds <= 0) return "—";
  const whole = Math.max(1, Math.round(seconds));
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) {
    const m = Math.floor(whole / 60);
    const s = whole % 60;
    return s === 0 ? `${m}m` : `${m}m ${s}s`;
  }
  const minutes = Math.round(seconds / 60);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

export interface QueueGroup {
  event_id: string;
  event_name: string;
  completed: number;
  failed: number;
  total: number;
  pct: number;
  target: boolean;
}

/** One group per event of the queue, the target's first with its figures from its own jobs. */
export function queueGroups(events: readonly QueueEventSummary[], target: string, eventJobs: readonly QueueJob[]): QueueGroup[] {
  const groups = events.map((e): QueueGroup => {
    if (e.event_id === target) {
      const s = queueStats(eventJobs);
      return { ...e, completed: s.done, failed: s.failed, total: s.total, pct: s.overallPct, target: true };
    }
    return { ...e, pct: e.total > 0 ? Math.round((e.completed / e.total) * 100) : 0, target: false };
  });
  const at = groups.findIndex((g) => g.target);
  if (at > 0) groups.unshift(...groups.splice(at, 1));
  return groups;
}

export const EVENT_GONE_TEXT = "This event was deleted, so its uploads can't be sent.";

/** A job the service refused because its event no longer exists: retrying it cannot help. */
export const isEventGone = (job: QueueJob) =>
  job.state === "failed" && job.error !== null && /\bbackend 404\b/.test(job.error) && /event not found/i.test(job.error);

export const groupMeta = (g: QueueGroup) => `${g.completed}/${g.total} · ${Math.round(g.pct)}%`;

/** The open group's rows: by state, oldest first within one, cut at the row limit. */
export function queueRows(jobs: readonly QueueJob[]): { rows: QueueJob[]; more: number } {
  const sorted = [...jobs].sort((a, b) => queueStateRank(a.state) - queueStateRank(b.state));
  return { rows: sorted.slice(0, ROW_LIST_LIMIT), more: Math.max(0, sorted.length - ROW_LIST_LIMIT) };
}

export const moreInEventText = (n: number) => `+${n} more in this event`;

export const resumingText = (n: number) => `Resuming ${formatCount(n)} upload${pluralS(n)} from your last session — `;

export const lowerExt = (ext: string | null | undefined) => (ext ?? "").toLowerCase();
