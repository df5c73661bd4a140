// The Events screen: every event the user can see as cards, a search kept in the preferences,
// refresh, and the "Create event" dialog.
import { useCallback, useState } from "react";
import { getPref, setPref } from "../../prefs/prefs";
import { Button, EmptyState, ErrorState, IconPlus, IconRefresh, IconSearch, Skeleton } from "../../kit";
import type { EventSummary } from "../../api/types";
import { useStores } from "../../stores/context";
import { usePreferences } from "../../stores/preferences";
import { useFields } from "../../stores/store";
import { useNav } from "../../nav/NavProvider";
import { CreateEventModal } from "./CreateEventModal";
import { LiveEventCard } from "./EventCard";
import { eventCountLine, filterEvents } from "./rules";
import { useOpenCreated } from "./useOpenCreated";
import "./events.css";

export const SKELETON_CARDS = 8;

export function EventsScreen() {
  const { events: eventsStore } = useStores();
  const { events, eventsLoading, eventsError } = useFields(eventsStore, "events", "eventsLoading", "eventsError");
  const { reloadEvents } = eventsStore;
  const defaultCover = usePreferences((s) => s.defaultCover);
  const { navigate } = useNav();
  const [search, setSearch] = useState(() => getPref("eventsQuery"));
  const [creating, setCreating] = useState(false);
  const onCreated = useOpenCreated();
  const open = useCallback(
    (e: EventSummary) => navigate({ name: "event", eventId: e.id, eventName: e.name }),
    [navigate],
  );
  const shown = filterEvents(events, search);
  const changeSearch = (text: string) => {
    setSearch(text);
    setPref("eventsQuery", text);
  };

  let body;
  if (eventsLoading) {
    body = (
      <div className="event-grid">
        {Array.from({ length: SKELETON_CARDS }, (_, i) => (
          <Skeleton key={i} />
        ))}
      </div>
    );
  } else if (eventsError) {
    body = <ErrorState message={eventsError} onRetry={reloadEvents} />;
  } else if (shown.length === 0) {
    body = search ? (
      <EmptyState title="No matching events" message="Try a different search." />
    ) : (
      <EmptyState
        title="No events yet"
        message="Create your first event to start delivering photos."
        action={{ label: "Create event", onClick: () => setCreating(true) }}
      />
    );
  } else {
    body = (
      <div className="event-grid">
        {shown.map((e) => (
          <LiveEventCard key={e.id} event={e} defaultCover={defaultCover} onOpen={open} />
        ))}
      </div>
    );
  }

  return (
    <main className="page">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Events</h1>
          {!eventsError && <p className="page-sub">{eventCountLine(events.length)}</p>}
        </div>
        <div className="page-actions">
          <label className="searchbox">
            <IconSearch size={16} />
            <input
              type="search"
              aria-label="Search events"
              placeholder="Search events…"
              value={search}
              onChange={(e) => changeSearch(e.target.value)}
            />
          </label>
          <Button
            variant="ghost"
            aria-label="Refresh"
            icon={<IconRefresh size={17} />}
            disabled={eventsLoading}
            onClick={reloadEvents}
          />
          <Button variant="primary" icon={<IconPlus size={17} />} onClick={() => setCreating(true)}>
            Create event
          </Button>
        </div>
      </div>
      {body}
      <CreateEventModal open={creating} onClose={() => setCreating(false)} onCreated={onCreated} />
    </main>
  );
}
