// One event as a tile: cover (or the default cover, or a monogram), name, and a meta line of
// counts, date or live upload figures. Counts are fetched once the card comes near the view,
// and again whenever the number of uploading events changes.
import { memo, useEffect, useRef, useState } from "react";
import { eventStats } from "../../api/commands";
import { mediaCounts } from "../../api/format";
import type { EventSummary } from "../../api/types";
import { useEventUploadState, useUploadingEvents, type EventUploadState } from "../../stores/useUploadInsights";
import { cx } from "../../kit";
import type { CoverImage } from "../../stores/rules";
import { metaLine, monogram, type Counts } from "./rules";
import { cachedCounts, storeCounts } from "./statsCache";

export const CARD_VISIBLE_MARGIN_PX = 200;

export interface EventCardProps {
  event: EventSummary;
  live?: EventUploadState;
  refreshKey: number;
  defaultCover: CoverImage | null;
  onOpen: (event: EventSummary) => void;
}

/** True once the element has come within the margin of the view; stays true. */
function useSeen(ref: React.RefObject<HTMLElement | null>): boolean {
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const el = ref.current;
    if (seen || !el) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setSeen(true);
          observer.disconnect();
        }
      },
      { rootMargin: `${CARD_VISIBLE_MARGIN_PX}px` },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, seen]);
  return seen;
}

function useEventCounts(eventId: string, refreshKey: number, visible: boolean): Counts | null {
  const [counts, setCounts] = useState<Counts | null>(() => cachedCounts(eventId));
  const fetchedFor = useRef<number | null>(null);
  useEffect(() => {
    if (!visible || (counts !== null && fetchedFor.current === refreshKey)) return;
    let current = true;
    fetchedFor.current = refreshKey;
    eventStats(eventId).then(
      (stats) => {
        if (!current) return;
        const fresh = mediaCounts(stats);
        storeCounts(eventId, fresh);
        setCounts(fresh);
      },
      () => {},
    );
    return () => {
      current = false;
    };
    // Counts are the result of this effect, not a reason to run it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eventId, refreshKey, visible]);
  return counts;
}

function Cover({ event, defaultCover, live }: Pick<EventCardProps, "event" | "defaultCover" | "live">) {
  const [failed, setFailed] = useState({ own: false, fallback: false });
  let image = null;
  if (event.cover_url && !failed.own) {
    image = <img src={event.cover_url} alt="" loading="lazy" onError={() => setFailed((f) => ({ ...f, own: true }))} />;
  } else if (defaultCover?.url && !failed.fallback) {
    const position = `${Math.round(defaultCover.fx * 100)}% ${Math.round(defaultCover.fy * 100)}%`;
    image = (
      <img
        src={defaultCover.url}
        alt=""
        loading="lazy"
        style={{ objectPosition: position }}
        onError={() => setFailed((f) => ({ ...f, fallback: true }))}
      />
    );
  } else {
    image = (
      <div className="evc-fallback">
        <span className="evc-mono">{monogram(event.name)}</span>
      </div>
    );
  }
  return (
    <div className="evc-cover">
      {image}
      {live?.active && (
        <div className="evc-progress">
          <div className="evc-progress-fill" style={{ width: `${live.pct}%` }} />
        </div>
      )}
    </div>
  );
}

export const EventCard = memo(function EventCard({ event, live, refreshKey, defaultCover, onOpen }: EventCardProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const visible = useSeen(ref);
  const counts = useEventCounts(event.id, refreshKey, visible);
  const meta = metaLine(event, counts, live);
  return (
    <button ref={ref} type="button" className="evc" onClick={() => onOpen(event)}>
      <Cover event={event} defaultCover={defaultCover} live={live} />
      <span className="evc-name" title={event.name}>
        {event.name}
      </span>
      <span className={cx("evc-meta", meta.className)}>{meta.text}</span>
    </button>
  );
});

/**
 * The card as the lists show it: it follows its own event's upload figures, so a progress event
 * redraws the cards whose figures changed, never the list around them.
 */
export const LiveEventCard = memo(function LiveEventCard(props: Omit<EventCardProps, "live" | "refreshKey">) {
  const live = useEventUploadState(props.event.id);
  const refreshKey = useUploadingEvents();
  return <EventCard {...props} live={live} refreshKey={refreshKey} />;
});
