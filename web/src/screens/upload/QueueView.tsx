// The lower half of the Upload screen: figures over the whole native queue, its actions, and
// one group per event with the target event's jobs as rows.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  clearCompleted,
  pauseUploads,
  removeJob,
  resumeUploads,
  retryFailed,
  retryJob,
  uploadQueueEvent,
} from "../../api/commands";
import { errorText } from "../../api/errors";
import { clampPercent, formatBytes, formatCount, formatSpeed } from "../../api/format";
import type { QueueJob } from "../../api/types";
import { useUploadInsights, type UploadInsights } from "../../stores/useUploadInsights";
import { Button, Card, Chip, cx, IconChevronRight, IconClose, IconRefresh, IconUpload } from "../../kit";
import { useToast } from "../../toast/ToastProvider";
import { LocalThumb, useLocalViewer, type LocalFile } from "./LocalMedia";
import {
  EVENT_GONE_TEXT,
  formatEta,
  groupMeta,
  isEventGone,
  lowerExt,
  moreInEventText,
  PREVIEWABLE_IMAGE_EXTS,
  QUEUE_STATE_LABELS,
  QUEUE_STATE_TONES,
  queueGroups,
  queueRows,
  progressStats,
  RAW_EXTS,
  resumingText,
  VIDEO_EXTS,
  type QueueGroup,
} from "./rules";

const ignore = () => {};

/**
 * One event's jobs, read again after every replacement of the screen's progress. Requests
 * overlap under fast uploads: any answer newer than the one shown is applied, so the rows move
 * even when each answer arrives after the next progress event.
 */
export function useEventJobs(eventId: string, insights: UploadInsights) {
  const [held, setHeld] = useState<{ eventId: string; jobs: QueueJob[] }>({ eventId: "", jobs: [] });
  const sent = useRef(0);
  const applied = useRef(0);
  const { progress } = insights;
  useEffect(() => {
    if (!eventId) return;
    const mine = ++sent.current;
    uploadQueueEvent(eventId).then((jobs) => {
      if (mine <= applied.current) return;
      applied.current = mine;
      setHeld({ eventId, jobs });
    }, ignore);
  }, [eventId, progress]);
  const jobs = held.eventId === eventId && eventId ? held.jobs : [];
  // A list read by the caller counts as the newest answer: earlier requests may not replace it.
  const replace = useCallback(
    (next: QueueJob[]) => {
      applied.current = sent.current;
      setHeld({ eventId, jobs: next });
    },
    [eventId],
  );
  return [jobs, replace] as const;
}

const queueFile = (job: QueueJob): LocalFile => ({
  path: job.abs_path,
  name: job.filename,
  size: job.size_bytes,
  video: VIDEO_EXTS.has(lowerExt(job.ext)),
});

function QueueJobRow({ job, onOpen }: { job: QueueJob; onOpen?: () => void }) {
  const { notify } = useToast();
  const ext = lowerExt(job.ext);
  const pct = clampPercent(job.pct);
  const act = (action: string, run: () => Promise<unknown>) =>
    void run().catch((failure) => notify("error", `${action} failed: ${errorText(failure)}`));
  return (
    <div className="up2-row up3-row">
      <LocalThumb file={queueFile(job)} image={PREVIEWABLE_IMAGE_EXTS.has(ext)} onOpen={() => onOpen?.()} />
      <div className="up3-name-box">
        <div className="row">
          <span className="up3-name" title={job.filename}>
            {job.filename}
          </span>
          {RAW_EXTS.has(ext) && <span className="up3-raw">RAW</span>}
          {VIDEO_EXTS.has(ext) && <span className="up3-raw">VIDEO</span>}
          {job.size_bytes > 0 && <span className="muted tnum">{formatBytes(job.size_bytes)}</span>}
          {job.duplicate && (
            <Chip tone="info" title="Already in this event — folded into the existing photo">
              Duplicate
            </Chip>
          )}
          <Chip tone={QUEUE_STATE_TONES[job.state] ?? "neutral"}>{QUEUE_STATE_LABELS[job.state] ?? "Queued"}</Chip>
        </div>
        <div className="row">
          <div className="bar">
            <div className={cx("bar-fill", `fill-${job.state}`)} style={{ width: `${pct}%` }} />
          </div>
          {job.state === "uploading" && <span className="muted tnum">{pct}%</span>}
        </div>
        {job.state === "failed" && job.error && (
          <div className="up3-err" title={job.error}>
            {isEventGone(job) ? EVENT_GONE_TEXT : job.error}
          </div>
        )}
      </div>
      {job.state === "failed" && (
        <button type="button" className="up3-row-btn" title="Retry" aria-label="Retry" onClick={() => act("Retry", () => retryJob(job.id))}>
          <IconRefresh size={15} />
        </button>
      )}
      {job.state !== "uploading" && (
        <button
          type="button"
          className="up3-row-btn"
          title="Remove from queue"
          aria-label="Remove from queue"
          onClick={() => act("Remove", () => removeJob(job.id))}
        >
          <IconClose size={15} />
        </button>
      )}
    </div>
  );
}

function Stat({ value, label, tone, live }: { value: number; label: string; tone?: string; live?: boolean }) {
  return (
    <div className="up3-stat">
      <span className={cx("up3-stat-num tnum", tone && `t-${tone}`, live && "live")}>{formatCount(value)}</span>
      <span className="muted">{label}</span>
    </div>
  );
}

function TextStat({ value, label, wide }: { value: string; label: string; wide?: boolean }) {
  return (
    <div className={cx("up3-stat", wide && "up3-stat-wide")} title={`${label}: ${value}`}>
      <span className="up3-stat-num up3-stat-text tnum">{value}</span>
      <span className="muted">{label}</span>
    </div>
  );
}

export interface QueueViewProps {
  target: string;
  targetName: string;
  hasStaged: boolean;
  resumedCount: number;
  /** Whether an event can be made the target; the others' groups open in place. */
  choosable: (eventId: string) => boolean;
  onTarget: (eventId: string) => void;
}

/** The rows of an open group, or a note that it has none. */
function JobRows({ rows, more, onOpen }: { rows: QueueJob[]; more: number; onOpen?: (job: QueueJob) => void }) {
  return (
    <div className="up2-rows">
      {rows.length === 0 ? (
        <p className="muted">No files queued for this event.</p>
      ) : (
        rows.map((job) => <QueueJobRow key={job.id} job={job} onOpen={onOpen && (() => onOpen(job))} />)
      )}
      {more > 0 && <p className="muted up3-more">{moreInEventText(more)}</p>}
    </div>
  );
}

/** The rows of an event that can no longer be the target (its failed jobs stay until removed). */
function OtherEventRows({ eventId, insights }: { eventId: string; insights: UploadInsights }) {
  const [jobs] = useEventJobs(eventId, insights);
  const { rows, more } = useMemo(() => queueRows(jobs), [jobs]);
  return (
    <>
      {jobs.some(isEventGone) && <EventGoneNote jobs={jobs} refresh={insights.refresh} />}
      <JobRows rows={rows} more={more} />
    </>
  );
}

/** Jobs of a deleted event fail at every retry: the way on is to remove them. */
function EventGoneNote({ jobs, refresh }: { jobs: QueueJob[]; refresh: () => void }) {
  const { notify } = useToast();
  const [removing, setRemoving] = useState(false);
  const removeAll = async () => {
    setRemoving(true);
    try {
      for (const job of jobs) if (job.state !== "uploading") await removeJob(job.id);
    } catch (failure) {
      notify("error", `Couldn't remove the uploads: ${errorText(failure)}`);
    } finally {
      setRemoving(false);
      refresh();
    }
  };
  return (
    <div className="row up3-gone" role="note">
      <span className="spacer t-danger">{EVENT_GONE_TEXT}</span>
      <Button variant="ghost" size="sm" loading={removing} onClick={() => void removeAll()}>
        Remove its uploads
      </Button>
    </div>
  );
}

/** It alone on the Upload screen follows upload progress, so a progress event redraws only it. */
export function QueueView({ target, targetName, hasStaged, resumedCount, choosable, onTarget }: QueueViewProps) {
  const insights = useUploadInsights();
  const { notify } = useToast();
  const [eventJobs, setEventJobs] = useEventJobs(target, insights);
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  // Groups of events that cannot be the target, opened where they are.
  const [openOthers, setOpenOthers] = useState<Set<string>>(() => new Set());
  const { view, viewer } = useLocalViewer();
  // The pause and the rate are the program's: leaving the screen or signing out loses nothing here.
  const { progress, inFlight, paused, rateMbps, refresh } = insights;
  const stats = useMemo(() => progressStats(progress), [progress]);
  const groups = useMemo(() => queueGroups(progress.events, target, eventJobs), [progress.events, target, eventJobs]);
  const { rows, more } = useMemo(() => queueRows(eventJobs), [eventJobs]);
  const running = (inFlight || stats.uploading) > 0;

  const whole = (action: string, run: () => Promise<unknown>) =>
    run().catch((failure) => notify("error", `${action} failed: ${errorText(failure)}`));
  const clearDone = async () => {
    try {
      await clearCompleted();
      refresh();
      if (target) setEventJobs(await uploadQueueEvent(target));
    } catch (failure) {
      notify("error", `Couldn't clear completed: ${errorText(failure)}`);
    }
  };

  const flip = (set: Set<string>, id: string) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  };
  const openGroup = (g: QueueGroup) => {
    if (g.target) return setCollapsed((set) => flip(set, g.event_id));
    if (!choosable(g.event_id)) return setOpenOthers((set) => flip(set, g.event_id));
    setCollapsed((set) => {
      const next = new Set(set);
      next.delete(g.event_id);
      return next;
    });
    onTarget(g.event_id);
  };

  // The viewer steps through the listed rows that can be shown.
  const viewable = rows.filter((j) => PREVIEWABLE_IMAGE_EXTS.has(lowerExt(j.ext)) || VIDEO_EXTS.has(lowerExt(j.ext)));
  const open = (job: QueueJob) => {
    const at = viewable.indexOf(job);
    if (at >= 0) view(viewable.map(queueFile), at);
  };

  return (
    <>
      {stats.total > 0 && (
        <Card className="up3-head">
          <div className="row up3-figures">
            <Stat value={inFlight > 0 ? inFlight : stats.uploading} label="Uploading now" live={running} />
            <Stat value={stats.done} label="Done" tone="ok" />
            <Stat value={stats.queued} label="Queued" />
            <Stat value={stats.failed} label="Failed" tone={stats.failed > 0 ? "danger" : undefined} />
            <Stat value={stats.total} label="Total" />
            <span className="up3-sep" />
            <TextStat value={paused ? "Paused" : running ? formatSpeed(rateMbps) : "—"} label="Throughput" />
            <TextStat value={paused || !running ? "—" : formatEta(stats.remainBytes, rateMbps)} label="ETA" />
            <TextStat
              value={`${formatBytes(stats.doneBytes) || "0 B"} / ${formatBytes(stats.allBytes) || "0 B"}`}
              label="Transferred"
              wide
            />
          </div>
          <div className="row">
            <Button variant="ghost" size="sm" disabled={paused} onClick={() => void whole("Pause", pauseUploads)}>
              Pause
            </Button>
            <Button
              variant="ghost"
              size="sm"
              disabled={!paused}
              onClick={() => void whole("Resume", resumeUploads)}
            >
              Resume
            </Button>
            <Button variant="ghost" size="sm" disabled={stats.failed === 0} onClick={() => void whole("Retry", retryFailed)}>
              Retry failed
            </Button>
            <Button variant="ghost" size="sm" disabled={stats.done === 0} onClick={() => void clearDone()}>
              Clear completed
            </Button>
          </div>
          <div
            className="bar"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(stats.overallPct)}
          >
            <div className="bar-fill" style={{ width: `${stats.overallPct}%` }} />
          </div>
          <p className="muted up3-note">
            {resumedCount > 0 && resumingText(resumedCount)}
            Uploads keep going in the background and survive sleep, restart, and closing this window.
          </p>
        </Card>
      )}

      {groups.length === 0 ? (
        !hasStaged && (
          <Card className="up3-empty">
            <IconUpload size={20} />
            <span>
              {targetName
                ? `Nothing queued for “${targetName}” yet. Drop a shoot above to begin.`
                : "Pick an event above to see its upload queue."}
            </span>
          </Card>
        )
      ) : (
        groups.map((g) => {
          const isOpen = g.target ? !collapsed.has(g.event_id) : openOthers.has(g.event_id);
          return (
            <Card key={g.event_id} className={cx("up2-group", g.target && "sel")}>
              <button type="button" className="up2-group-head" aria-expanded={isOpen} onClick={() => openGroup(g)}>
                <IconChevronRight size={15} className={cx("up3-caret", isOpen && "open")} />
                <strong className="spacer">{g.event_name}</strong>
                <span className="muted tnum">{groupMeta(g)}</span>
                {g.failed > 0 && <span className="t-danger"> · {formatCount(g.failed)} failed</span>}
              </button>
              <div className="bar">
                <div className="bar-fill" style={{ width: `${g.pct}%` }} />
              </div>
              {isOpen &&
                (g.target ? (
                  <JobRows rows={rows} more={more} onOpen={open} />
                ) : (
                  <OtherEventRows eventId={g.event_id} insights={insights} />
                ))}
            </Card>
          );
        })
      )}

      {viewer}
    </>
  );
}
