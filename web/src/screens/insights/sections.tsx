// The two parts of the Insights tab that follow the statistics: what clients engaged with, and
// who downloaded how much. Each hides itself quietly when its feature is missing.
import type { ReactNode } from "react";
import { countNoun, formatCount, formatDate, formatRelativeTime, pluralS } from "../../api/format";
import type { LoaderState } from "../../api/useLoader";
import { Chip, cx, ErrorState, IconDownload, IconImage, IconStarFilled, Toggle } from "../../kit";
import { EngagementRail } from "./EngagementRail";
import {
  activitySummary,
  clientRoleTone,
  isQuietInsightError,
  topClientsNote,
  type DownloadActivity,
  type DownloadSort,
  type Engagement,
} from "./rules";

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="section">
      <div className="section-head">
        <h3 className="section-title">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

/** An answer counts once it is in and its error (if any) is not a quiet one. */
const isShown = <T,>(load: LoaderState<T>) => !load.loading && !isQuietInsightError(load.error) && load.data !== null;

export function WhatLanded({ load }: { load: LoaderState<Engagement | null> }) {
  const ready = isShown(load);
  const answer = load.data ?? {};
  const totals = answer.totals ?? {};
  const lists = [answer.top_downloaded, answer.top_favorited, answer.top_selected].map((l) => (Array.isArray(l) ? l : []));
  const engaged = ready && lists.some((l) => l.length > 0);
  if (engaged) {
    const photos = totals.engaged_photos ?? 0;
    return (
      <Section
        title="What landed"
        aside={
          <span className="muted">
            {formatCount(photos)} photo{pluralS(photos)} got attention
          </span>
        }
      >
        <div className="eng-rails">
          <EngagementRail
            title="Top downloaded"
            hint={countNoun(totals.downloads ?? 0, "download")}
            icon={<IconDownload size={16} />}
            photos={lists[0]}
          />
          <EngagementRail
            title="Top favorited"
            hint={countNoun(totals.favorites ?? 0, "favorite")}
            icon={<IconStarFilled size={16} />}
            photos={lists[1]}
          />
          <EngagementRail
            title="Most selected"
            hint={countNoun(totals.selections ?? 0, "selection")}
            icon={<IconImage size={16} />}
            photos={lists[2]}
          />
        </div>
      </Section>
    );
  }
  if (ready && !load.error)
    return (
      <Section title="What landed">
        <p className="ins-empty muted">No downloads, favorites or selections yet — this fills in once the gallery is delivered.</p>
      </Section>
    );
  if (!ready && load.error && !isQuietInsightError(load.error))
    return (
      <Section title="What landed">
        <ErrorState message={load.error} onRetry={load.reload} />
      </Section>
    );
  return null;
}

export interface ActivityControls {
  sort: DownloadSort;
  includeCrew: boolean;
  anonymise: boolean;
  onSort: (sort: DownloadSort) => void;
  onIncludeCrew: (on: boolean) => void;
  onAnonymise: (on: boolean) => void;
}

const SORTS: { id: DownloadSort; label: string }[] = [
  { id: "count", label: "Most downloads" },
  { id: "last", label: "Most recent" },
];

export function WhoDownloaded({ load, controls }: { load: LoaderState<DownloadActivity | null>; controls: ActivityControls }) {
  const failed = load.error && !isQuietInsightError(load.error) ? load.error : null;
  return (
    <>
      {isShown(load) && <ActivityTable answer={load.data ?? {}} controls={controls} />}
      {failed && (
        <Section title="Who downloaded">
          <ErrorState message={failed} onRetry={load.reload} />
        </Section>
      )}
    </>
  );
}

function ActivityTable({ answer, controls }: { answer: DownloadActivity; controls: ActivityControls }) {
  const clients = Array.isArray(answer.clients) ? answer.clients : [];
  const total = answer.total_clients ?? 0;
  return (
    <Section title="Who downloaded" aside={<span className="muted">{activitySummary(total, answer.total_downloads ?? 0)}</span>}>
      <div className="ins-controls">
        <div className="segmented" role="group" aria-label="Sort downloads">
          {SORTS.map((s) => (
            <button
              key={s.id}
              type="button"
              className={cx("seg", controls.sort === s.id && "seg-on")}
              aria-pressed={controls.sort === s.id}
              onClick={() => controls.onSort(s.id)}
            >
              {s.label}
            </button>
          ))}
        </div>
        <span className="spacer" />
        <label className="ins-toggle">
          <span className="ins-toggle-text">Include crew</span>
          <Toggle checked={controls.includeCrew} onChange={controls.onIncludeCrew} label="Include crew download rows" />
        </label>
        <label className="ins-toggle">
          <span className="ins-toggle-text">Anonymise</span>
          <Toggle checked={controls.anonymise} onChange={controls.onAnonymise} label="Anonymise client names" />
        </label>
      </div>
      {clients.length === 0 ? (
        <p className="ins-empty muted">No one has downloaded from this event yet.</p>
      ) : (
        <div className="ins-table" role="table" aria-label="Downloads by client">
          <div className="ins-tr ins-th" role="row">
            {["Client", "Downloads", "Photos", "Last download"].map((h) => (
              <span key={h} role="columnheader">
                {h}
              </span>
            ))}
          </div>
          {clients.map((c, i) => (
            <div className="ins-tr" role="row" key={`${c.user_id ?? "anon"}-${i}`}>
              <span className="ins-who" role="cell">
                <span className="ins-name" title={c.display_name}>
                  {c.display_name}
                </span>
                {c.user_role && c.user_role !== "attendee" && <Chip tone={clientRoleTone(c.user_role)}>{c.user_role}</Chip>}
              </span>
              <span className="ins-num tnum" role="cell">
                {formatCount(c.download_count)}
              </span>
              <span className="ins-num tnum muted" role="cell">
                {formatCount(c.distinct_media_count)}
              </span>
              <span className="ins-when muted" role="cell" title={formatDate(c.last_download_at)}>
                {formatRelativeTime(c.last_download_at)}
              </span>
            </div>
          ))}
        </div>
      )}
      {total > clients.length && <p className="muted">{topClientsNote(clients.length, total)}</p>}
    </Section>
  );
}
