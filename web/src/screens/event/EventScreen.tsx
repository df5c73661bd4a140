// The home of one event: its header and actions, the tabs its rights show, and the dialogs the
// header opens. Each tab's panel lives in parts/; this screen decides which one is mounted.
import { useCallback, useState, type ReactNode } from "react";
import { eventDetail, eventStats } from "../../api/commands";
import { mediaCounts } from "../../api/format";
import type { EventStats } from "../../api/answers";
import { useLoader } from "../../api/useLoader";
import { loaderPanel, Tabs, type TabEntry } from "../../kit";
import { useNav } from "../../nav/NavProvider";
import { useStores } from "../../stores/context";
import { useLibraryCounts } from "../../stores/libraryCounts";
import { useSession } from "../../stores/session";
import { EditEventModal } from "./EditEventModal";
import { EventHeader } from "./EventHeader";
import { AlbumsTab } from "./parts/AlbumsTab";
import { AutoImportCard } from "./parts/AutoImportCard";
import { CloudImportDialog } from "./parts/CloudImportDialog";
import type { EventDetail } from "./parts/contract";
import { CrewTab } from "./parts/CrewTab";
import { CullView } from "./parts/CullView";
import { DeletedTab } from "./parts/DeletedTab";
import { DesignEditor } from "./parts/DesignEditor";
import { GuestsTab } from "./parts/GuestsTab";
import { InsightsTab } from "./parts/InsightsTab";
import { MediaTab } from "./parts/MediaTab";
import { PeopleTab } from "./parts/PeopleTab";
import { SelectionsTab } from "./parts/SelectionsTab";
import { ShareDialog } from "./parts/ShareDialog";
import { DEFAULT_TAB, guardedTab, screenTitle, visibleTabs } from "./rules";
import "./event.css";

export interface EventScreenProps {
  eventId: string;
  eventName?: string;
  initialTab?: string;
}

interface PanelContext {
  eventId: string;
  title: string;
  record: EventDetail | null;
  reloadRecord: () => void;
  autoImport: boolean;
}

/** What each tab mounts; the Design tab waits for the record it edits. */
const PANELS: Record<string, (c: PanelContext) => ReactNode> = {
  photos: (c) => (
    <>
      {c.autoImport && <AutoImportCard boundEventId={c.eventId} boundEventName={c.title} />}
      <MediaTab eventId={c.eventId} eventName={c.title} onCoverChanged={c.reloadRecord} />
    </>
  ),
  albums: (c) => <AlbumsTab eventId={c.eventId} />,
  people: (c) => <PeopleTab eventId={c.eventId} />,
  selections: (c) => <SelectionsTab eventId={c.eventId} />,
  editors: (c) => <CrewTab eventId={c.eventId} />,
  participants: (c) => <GuestsTab eventId={c.eventId} />,
  deleted: (c) => <DeletedTab eventId={c.eventId} />,
  insights: (c) => <InsightsTab eventId={c.eventId} />,
  cull: (c) => <CullView eventId={c.eventId} />,
  design: (c) => c.record && <DesignEditor eventId={c.eventId} event={c.record} onSaved={c.reloadRecord} />,
};

function tabEntries(record: EventDetail | null, stats: EventStats | null): TabEntry[] {
  return visibleTabs(record).map((t) => {
    let count: number | undefined;
    if (t.id === "photos" && stats) count = mediaCounts(stats).total;
    if (t.id === "people" && typeof stats?.unique_faces === "number") count = stats.unique_faces;
    return { id: t.id, label: t.label, count };
  });
}

export function EventScreen({ eventId, eventName = "", initialTab }: EventScreenProps) {
  const { navigate, goTab } = useNav();
  const cameraUser = useSession((s) => s.isPhotographer || s.isCrew);
  const stores = useStores();
  const { reloadEvents } = stores.events;
  const { noteChange } = stores.library;
  // The tab counts follow every change the program makes to the event's media.
  const changes = useLibraryCounts((s) => s.changes);
  const detail = useLoader(() => eventDetail(eventId), [eventId]);
  const stats = useLoader(() => eventStats(eventId), [eventId, changes]);
  const [tab, setTab] = useState(initialTab || DEFAULT_TAB);
  const [editOpen, setEditOpen] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);

  const record = detail.data;
  // The guard: a tab these rights hide (also an initial one) becomes Media once loading ends.
  const allowed = guardedTab(tab, record, detail.loading);
  if (allowed !== tab) setTab(allowed);

  const reloadRecord = detail.reload;
  const reloadStats = stats.reload;
  const afterSave = useCallback(() => {
    reloadRecord();
    reloadStats();
    reloadEvents();
  }, [reloadRecord, reloadStats, reloadEvents]);
  const afterDelete = useCallback(() => {
    reloadEvents();
    noteChange();
    goTab("events");
  }, [reloadEvents, noteChange, goTab]);

  // Once the event is known it stays on screen while it is read again.
  const panel = record
    ? null
    : loaderPanel(detail, {
        loading: "Loading event…",
        forbidden: {
          title: "You no longer have access to this event",
          message: "Its owner may have removed your access, or the event may have been deleted.",
          action: { label: "Back to events", onClick: () => goTab("events") },
        },
      });
  if (panel) return page(panel);

  const title = screenTitle(record, eventName);
  const manage = record?.can_manage === true;
  const context: PanelContext = {
    eventId,
    title,
    record,
    reloadRecord,
    autoImport: manage || record?.can_upload === true || cameraUser,
  };

  return page(
    <>
      <EventHeader
        title={title}
        record={record}
        cameraUser={cameraUser}
        on={{
          back: () => goTab("events"),
          upload: () => navigate({ name: "upload", eventId }),
          share: () => setShareOpen(true),
          camera: () => navigate({ name: "camera", eventId }),
          import: () => setImportOpen(true),
          cull: () => setTab("cull"),
          edit: () => setEditOpen(true),
        }}
      />
      <Tabs tabs={tabEntries(record, stats.data)} active={tab} onSelect={setTab} />
      <div className="ed-body" key={tab}>
        {visibleTabs(record).some((t) => t.id === tab) && PANELS[tab]?.(context)}
      </div>
      {record && (
        <ShareDialog
          open={shareOpen}
          onClose={() => setShareOpen(false)}
          eventId={eventId}
          eventName={title}
          joinCode={record.join_code}
        />
      )}
      {manage && <CloudImportDialog open={importOpen} onClose={() => setImportOpen(false)} eventId={eventId} />}
      {record && (
        <EditEventModal
          open={editOpen}
          onClose={() => setEditOpen(false)}
          record={record}
          onSaved={afterSave}
          onDeleted={afterDelete}
        />
      )}
    </>,
  );
}

const page = (children: ReactNode) => <main className="page page-wide event-screen">{children}</main>;
