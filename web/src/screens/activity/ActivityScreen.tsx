// The Activity screen: what happened across the user's events, newest as the service orders it,
// loaded 30 at a time while the user scrolls.
import type { ReactNode } from "react";
import { formatRelativeTime } from "../../api/format";
import { Button, Card, Chip, IconPulse, loaderPanel, Spinner } from "../../kit";
import { useLoadMoreTrigger } from "../../media";
import { activityLabel, activityTone, type ActivityEntry } from "./rules";
import { useActivityFeed } from "./useActivityFeed";
import "./activity.css";

export function ActivityScreen() {
  const feed = useActivityFeed();
  const sentinel = useLoadMoreTrigger(feed.more, feed.hasMore && !feed.loadingMore);

  let body: ReactNode = loaderPanel(feed, {
    loading: "Loading activity…",
    onRetry: feed.reset,
    empty: feed.entries.length === 0 && {
      icon: <IconPulse size={26} />,
      title: "No activity yet",
      message: "Actions on your events will show up here.",
    },
  });
  if (!body)
    body = (
      <>
        <Card pad={false}>
          <ul className="act-list">
            {feed.entries.map((entry, i) => (
              <ActivityRow key={`${String(entry.id)}-${i}`} entry={entry} />
            ))}
          </ul>
        </Card>
        <div className="load-sentinel" ref={sentinel}>
          {feed.loadingMore && <Spinner size={18} />}
        </div>
      </>
    );

  return (
    <main className="page page-narrow">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Activity</h1>
          <p className="page-sub">Uploads, downloads, joins, and edits across your events.</p>
        </div>
        <div className="page-actions">
          <Button variant="ghost" disabled={feed.loading} onClick={feed.reset}>
            Refresh
          </Button>
        </div>
      </div>
      {body}
    </main>
  );
}

function ActivityRow({ entry }: { entry: ActivityEntry }) {
  const tone = activityTone(entry.type);
  const label = activityLabel(entry.type);
  return (
    <li className="act-item">
      <span className={`act-dot dot-${tone}`} aria-hidden="true" />
      <div className="act-main">
        <div className="act-top">
          <span className="act-msg">{entry.message || label}</span>
          <span className="act-time tnum">{formatRelativeTime(entry.created_at)}</span>
        </div>
        <div className="act-meta">
          <Chip tone={tone}>{label}</Chip>
          <span className="muted">{entry.actor_role}</span>
        </div>
      </div>
    </li>
  );
}
