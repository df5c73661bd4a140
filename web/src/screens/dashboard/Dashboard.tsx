// The first screen after sign-in: a quick upload into one chosen event (folder picker or a
// drop anywhere on the window), four live figures, the camera tile and the recent events.
// Every upload path ends in the Upload screen, where the batch is reviewed.
import { useCallback, useMemo, useState, type KeyboardEvent } from "react";
import { errorText, friendlyError } from "../../api/errors";
import type { EventSummary, StorageUsage } from "../../api/types";
import {
  Button,
  Card,
  cx,
  IconCalendar,
  IconCamera,
  IconChevronRight,
  IconFolder,
  IconGauge,
  IconImage,
  IconPlus,
  IconUpload,
  IconBolt,
  Select,
  Skeleton,
  StatCard,
} from "../../kit";
import { openDialog } from "../../native";
import { getPref } from "../../prefs/prefs";
import { useUploadInsights } from "../../stores/useUploadInsights";
import { useNav } from "../../nav/NavProvider";
import { fillUploadHandoff } from "../../nav/uploadHandoff";
import { useWindowDrop } from "../../nav/useWindowDrop";
import { useStores } from "../../stores/context";
import { useLibraryCounts } from "../../stores/libraryCounts";
import { usePreferences } from "../../stores/preferences";
import { useSession } from "../../stores/session";
import { useFields } from "../../stores/store";
import { useToast } from "../../toast/ToastProvider";
import { CreateEventModal, LiveEventCard, useOpenCreated } from "../events";
import { AutoImportCard } from "../upload/AutoImportCard";
import {
  dashboardStats,
  dropLine,
  dropTitle,
  greetingName,
  nextTarget,
  PICK_TARGET_FIRST,
  RECENT_EVENTS,
  uploadableEvents,
} from "./rules";
import "./dashboard.css";

const STAT_ICONS = [IconImage, IconCalendar, IconBolt, IconGauge];
const RAIL_SKELETONS = 4;

const activates = (e: KeyboardEvent) => e.key === "Enter" || e.key === " ";

/** The quick-upload target: follows the uploadable events, keeps a choice that is still valid. */
function useTarget(uploadable: EventSummary[]) {
  const [target, setTarget] = useState("");
  const [seen, setSeen] = useState<EventSummary[] | null>(null);
  if (seen !== uploadable) {
    setSeen(uploadable);
    const next = nextTarget(target, uploadable, getPref("defaultEventId"));
    if (next !== target) setTarget(next);
  }
  return [target, setTarget] as const;
}

/** The figures row; it alone follows upload progress, so a progress event redraws only it. */
function DashboardStats({ storage, events }: { storage: StorageUsage | null; events: readonly EventSummary[] }) {
  const insights = useUploadInsights();
  const { navigate } = useNav();
  return (
    <div className="grid-stats section">
      {dashboardStats(storage, events, insights).map((s, i) => {
        const Icon = STAT_ICONS[i];
        return (
          <StatCard
            key={s.label}
            icon={<Icon size={18} />}
            label={s.label}
            value={s.value}
            hint={s.hint}
            live={s.live}
            onClick={() => navigate({ name: s.route })}
          />
        );
      })}
    </div>
  );
}

export function Dashboard() {
  const { events, eventsLoading, eventsError } = useFields(useStores().events, "events", "eventsLoading", "eventsError");
  const profile = useSession((s) => s.profile);
  const cameraUser = useSession((s) => s.isPhotographer || s.isCrew);
  const storage = useLibraryCounts((s) => s.storage);
  const defaultCover = usePreferences((s) => s.defaultCover);
  const { navigate } = useNav();
  const { notify } = useToast();
  const [picking, setPicking] = useState(false);
  const [creating, setCreating] = useState(false);
  const onCreated = useOpenCreated();

  const uploadable = useMemo(() => uploadableEvents(events), [events]);
  const [target, setTarget] = useTarget(uploadable);
  const noAccess = !eventsLoading && uploadable.length === 0;
  const targetName = events.find((e) => e.id === target)?.name ?? "";

  const handOff = useCallback(
    (paths: string[]) => {
      if (!target) return notify("error", PICK_TARGET_FIRST);
      if (paths.length === 0) return;
      fillUploadHandoff(target, paths);
      navigate({ name: "upload", eventId: target });
    },
    [target, notify, navigate],
  );
  const dragging = useWindowDrop(handOff);

  const chooseFolder = async () => {
    if (!target || picking) return;
    setPicking(true);
    try {
      const picked = await openDialog({ directory: true, multiple: true });
      if (picked !== null) handOff(Array.isArray(picked) ? picked : [picked]);
    } catch (failure) {
      notify("error", `Couldn't open folder: ${errorText(failure)}`);
    } finally {
      setPicking(false);
    }
  };

  const showCamera = cameraUser || uploadable.length > 0;
  const open = useCallback(
    (e: EventSummary) => navigate({ name: "event", eventId: e.id, eventName: e.name }),
    [navigate],
  );

  return (
    <main className="page dash">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Welcome back, {greetingName(profile)}</h1>
          <p className="page-sub">
            Offload a shoot and keep working — uploads finish in the background, survive a sleep or restart, and a
            watched folder imports every new photo hands-free.
          </p>
        </div>
        <div className="page-actions">
          <Button variant="primary" icon={<IconPlus size={17} />} onClick={() => setCreating(true)}>
            Create event
          </Button>
        </div>
      </div>

      <Card className="dash-quick">
        <div className="tile">
          <span className="tile-icon">
            <IconUpload />
          </span>
          <div>
            <div className="tile-title">Quick upload</div>
            <div className="muted">Pick an event, then drop files or a folder.</div>
          </div>
        </div>
        <div
          className={cx("dash-drop", noAccess && "disabled", dragging && "drag")}
          role="button"
          tabIndex={noAccess ? -1 : 0}
          aria-disabled={noAccess || undefined}
          onClick={() => !noAccess && void chooseFolder()}
          onKeyDown={(e) => {
            if (!activates(e) || noAccess) return;
            e.preventDefault();
            void chooseFolder();
          }}
        >
          <IconUpload size={26} />
          <strong>{dropTitle(noAccess, targetName)}</strong>
          <span className="muted">{dropLine(noAccess)}</span>
        </div>
        <div className="row dash-target">
          <Select
            aria-label="Quick upload target event"
            value={noAccess || eventsLoading ? "" : target}
            disabled={eventsLoading || noAccess}
            onChange={(e) => setTarget(e.target.value)}
          >
            {eventsLoading && <option value="">Loading events…</option>}
            {noAccess && <option value="">No upload access</option>}
            {uploadable.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name}
              </option>
            ))}
          </Select>
          <Button
            variant="accent"
            icon={<IconFolder size={17} />}
            loading={picking}
            disabled={!target || picking || noAccess}
            onClick={() => void chooseFolder()}
          >
            Choose folder
          </Button>
          <Button variant="ghost" onClick={() => navigate({ name: "upload" })}>
            Full uploader
          </Button>
        </div>
      </Card>

      <DashboardStats storage={storage} events={events} />

      <div className="dash-tools section">
        <AutoImportCard compact disabled={noAccess} />
        {showCamera && (
          <Card
            interactive
            className="tile"
            role="button"
            tabIndex={0}
            onClick={() => navigate({ name: "camera" })}
            onKeyDown={(e) => {
              if (!activates(e)) return;
              e.preventDefault();
              navigate({ name: "camera" });
            }}
          >
            <span className="tile-icon tile-icon-accent">
              <IconCamera />
            </span>
            <div className="spacer">
              <div className="tile-title">Connect camera</div>
              <div className="muted">Point a Wi-Fi camera here — shots land in the event as you shoot.</div>
            </div>
            <IconChevronRight size={18} />
          </Card>
        )}
      </div>

      {eventsError && (
        <p className="t-danger section" role="alert">
          Couldn't load events: {friendlyError(eventsError)}
        </p>
      )}

      <section className="section">
        <div className="section-head">
          <h2 className="section-title">Recent events</h2>
          <Button variant="ghost" size="sm" onClick={() => navigate({ name: "events" })}>
            View all
          </Button>
        </div>
        {eventsLoading ? (
          <div className="rail">
            {Array.from({ length: RAIL_SKELETONS }, (_, i) => (
              <Skeleton key={i} />
            ))}
          </div>
        ) : events.length === 0 ? (
          <Card>No events yet. Create one to start delivering photos.</Card>
        ) : (
          <div className="rail">
            {events.slice(0, RECENT_EVENTS).map((e) => (
              <LiveEventCard key={e.id} event={e} defaultCover={defaultCover} onOpen={open} />
            ))}
          </div>
        )}
      </section>
      <CreateEventModal open={creating} onClose={() => setCreating(false)} onCreated={onCreated} />
    </main>
  );
}

