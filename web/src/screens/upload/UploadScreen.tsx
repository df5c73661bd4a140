// The Upload screen: pick the target event (and a collection), stage a shoot by drop or
// dialog, review it with its duplicates marked, start it, and follow the queue below.
import { useCallback, useMemo, useState, type KeyboardEvent } from "react";
import { albumCreate, albumsList, eventStats, stagedSetAlbum } from "../../api/commands";
import { errorText } from "../../api/errors";
import { formatBytes, formatCount, pluralS } from "../../api/format";
import { useLoader } from "../../api/useLoader";
import {
  Button,
  Card,
  cx,
  EmptyState,
  Field,
  IconClose,
  IconFile,
  IconFolder,
  IconTrash,
  IconUpload,
  Input,
  Modal,
  Select,
} from "../../kit";
import { openDialog } from "../../native";
import { getPref } from "../../prefs/prefs";
import { useWindowDrop } from "../../nav/useWindowDrop";
import { useStores } from "../../stores/context";
import { useLibraryCounts } from "../../stores/libraryCounts";
import { useResumedCount } from "../../stores/resumedUploads";
import { useFields } from "../../stores/store";
import { useImportRuns } from "../../stores/uploadProgress";
import { useEventUploading } from "../../stores/useUploadInsights";
import { useToast } from "../../toast/ToastProvider";
import { CreateEventModal } from "../events";
import { AutoImportCard } from "./AutoImportCard";
import { LocalThumb, useLocalViewer, type LocalFile } from "./LocalMedia";
import { QueueView } from "./QueueView";
import {
  collectionItems,
  defaultTarget,
  eventMediaCount,
  PREVIEWABLE_IMAGE_EXTS,
  ROW_LIST_LIMIT,
  stageHeading,
  stageKey,
  stageLine,
  stageSummary,
  targetLabel,
  uploadableEvents,
  type StageRow,
} from "./rules";
import { useStaging } from "./useStaging";
import { useSingleFlight } from "../../api/useSingleFlight";
import "./upload.css";

const NEW_COLLECTION = "__new__";
const activates = (e: KeyboardEvent) => e.key === "Enter" || e.key === " ";


const stageFile = (r: StageRow): LocalFile => ({ path: r.path, name: r.name, size: r.size_bytes, video: r.media_type === "video" });
const isPreviewable = (r: StageRow) => PREVIEWABLE_IMAGE_EXTS.has(r.ext) || r.media_type === "video";

function StagedFileRow({ row, starting, onOpen, onRemove }: { row: StageRow; starting: boolean; onOpen: () => void; onRemove: () => void }) {
  return (
    <div className={cx("up2-row stage-row up3-row", row.is_duplicate && "is-dupe")}>
      <LocalThumb file={stageFile(row)} image={PREVIEWABLE_IMAGE_EXTS.has(row.ext)} onOpen={onOpen} />
      <span className="up3-name" title={row.name}>
        {row.name}
      </span>
      {row.is_duplicate && (
        <span className="up3-dupe" title="Already in this event — will be skipped">
          Duplicate · will be skipped
        </span>
      )}
      {row.media_type === "raw" && <span className="up3-raw">RAW</span>}
      {row.media_type === "video" && <span className="up3-raw">VIDEO</span>}
      {row.size_bytes > 0 && <span className="muted tnum">{formatBytes(row.size_bytes)}</span>}
      <button
        type="button"
        className="up3-row-btn"
        title="Remove from batch"
        aria-label="Remove from batch"
        disabled={starting}
        onClick={onRemove}
      >
        <IconClose size={15} />
      </button>
    </div>
  );
}

export function UploadScreen({ routeEventId }: { routeEventId?: string }) {
  const { events: eventsStore, library } = useStores();
  const { events, eventsLoading } = useFields(eventsStore, "events", "eventsLoading");
  const { reloadEvents } = eventsStore;
  const resumedCount = useResumedCount();
  const { notify } = useToast();
  const imports = useImportRuns();

  const uploadable = useMemo(() => uploadableEvents(events), [events]);
  const noAccess = !eventsLoading && uploadable.length === 0;
  const [target, setTarget] = useState(routeEventId ?? "");
  const next = defaultTarget(target, uploadable, routeEventId, getPref("defaultEventId"));
  if (next !== target) setTarget(next);
  const targetName = events.find((e) => e.id === target)?.name ?? "";

  const [albumId, setAlbumId] = useState<number | null>(null);
  const albums = useLoader(async () => (target ? collectionItems(await albumsList(target)) : []), [target]);
  const collections = useMemo(() => (target ? (albums.data ?? []) : []), [albums.data, target]);
  const albumName = collections.find((c) => c.id === albumId)?.name ?? null;
  const label = targetLabel(targetName, albumName);

  // Read again when a batch of the target's uploads ends, not only when one is queued, and after
  // any change the program made to the counts.
  const targetUploading = useEventUploading(target);
  const changes = useLibraryCounts((s) => s.changes);
  const stats = useLoader(
    async () => (target ? eventMediaCount(await eventStats(target)) : null),
    [target, imports.count, targetUploading, changes],
  );
  const mediaCount = target ? (stats.data ?? null) : null;

  const staging = useStaging({ id: target, name: targetName, albumId, albumName, setAlbumId });
  const { rows, scanning, starting } = staging;
  const summary = stageSummary(rows);

  const [picking, setPicking] = useState(false);
  const { view, viewer } = useLocalViewer();
  const [creatingEvent, setCreatingEvent] = useState(false);
  const [newOpen, setNewOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const flights = useSingleFlight();
  const creating = flights.busy("collection");

  const dragging = useWindowDrop(useCallback((paths: string[]) => void staging.addPaths(paths), [staging]));

  const pick = async (directory: boolean) => {
    if (!target || picking || scanning) return;
    setPicking(true);
    try {
      const picked = await openDialog({ directory, multiple: true });
      if (picked !== null && picked.length > 0) await staging.addPaths(Array.isArray(picked) ? picked : [picked]);
    } catch (failure) {
      notify("error", `Couldn't open picker: ${errorText(failure)}`);
    } finally {
      setPicking(false);
    }
  };

  const chooseCollection = (value: string) => {
    if (value === NEW_COLLECTION) return setNewOpen(true);
    const id = value ? Number(value) : null;
    setAlbumId(id);
    stagedSetAlbum(target, id, collections.find((c) => c.id === id)?.name ?? null).catch(() => {});
  };

  const createCollection = () =>
    flights.run("collection", async () => {
      const name = newName.trim();
      if (!name || !target) return;
      try {
        const made = await albumCreate(target, name);
        albums.setData([...collections, made]);
        setAlbumId(made.id);
        stagedSetAlbum(target, made.id, made.name).catch(() => {});
        setNewOpen(false);
        setNewName("");
        albums.reload();
        notify("success", `Collection “${made.name}” created.`);
      } catch (failure) {
        notify("error", `Couldn't create collection: ${errorText(failure)}`);
      }
    });

  const viewable = rows.filter(isPreviewable);
  const openViewer = (row: StageRow) => {
    const at = viewable.indexOf(row);
    if (at >= 0) view(viewable.map(stageFile), at);
  };

  return (
    <main className="page up2">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Upload</h1>
          <p className="page-sub">Pick an event, then drop a shoot onto it. Uploads stream in the background and survive restarts.</p>
        </div>
        <div className="page-actions">
          {!noAccess && (
            <Select
              aria-label="Target event"
              style={{ minWidth: 220 }}
              value={eventsLoading ? "" : target}
              // A drop being scanned stages into the event it was dropped on; the target waits for it.
              disabled={eventsLoading || scanning}
              onChange={(e) => setTarget(e.target.value)}
            >
              {eventsLoading && <option value="">Loading events…</option>}
              {uploadable.map((e) => (
                <option key={e.id} value={e.id}>
                  {e.name}
                </option>
              ))}
            </Select>
          )}
          {!noAccess && target && (
            <Select
              aria-label="Target collection"
              style={{ minWidth: 190 }}
              value={albumId === null ? "" : String(albumId)}
              disabled={albums.loading}
              onChange={(e) => chooseCollection(e.target.value)}
            >
              <option value="">Whole event</option>
              {collections.map((c) => (
                <option key={c.id} value={String(c.id)}>
                  {c.name}
                </option>
              ))}
              <option value={NEW_COLLECTION}>+ New collection…</option>
            </Select>
          )}
          <Button variant="ghost" disabled={eventsLoading} onClick={reloadEvents}>
            Refresh
          </Button>
        </div>
      </div>

      {noAccess ? (
        <EmptyState
          icon={<IconUpload />}
          title="You don't have upload access to any event"
          message="Uploading is available to an event's owner, editors, and managers. Ask an event owner to add you as an editor, or create your own event to start uploading."
          action={{ label: "Create event", onClick: () => setCreatingEvent(true) }}
        />
      ) : (
        <>
          {rows.length > 0 ? (
            <Card className="stage-card">
              <div className="row wrap">
                <div className="spacer">
                  <h2 className="section-title">{stageHeading(rows.length, formatBytes(summary.size), summary.duplicates, label)}</h2>
                  <p className="muted">{stageLine(summary)}</p>
                </div>
                <Button variant="ghost" size="sm" icon={<IconFolder size={15} />} disabled={picking || scanning || starting} onClick={() => void pick(true)}>
                  Add more
                </Button>
                <Button variant="ghost" size="sm" icon={<IconTrash size={15} />} disabled={starting} onClick={staging.clear}>
                  Clear
                </Button>
                <Button
                  variant="accent"
                  icon={<IconUpload size={16} />}
                  loading={starting}
                  disabled={scanning || summary.allDuplicates}
                  onClick={() => void staging.start()}
                >
                  {summary.allDuplicates
                    ? "All already in event"
                    : `Upload ${formatCount(summary.uploadable.length)} file${pluralS(summary.uploadable.length)}`}
                </Button>
              </div>
              <div className="stage-list">
                {rows.slice(0, ROW_LIST_LIMIT).map((row) => (
                  <StagedFileRow
                    key={stageKey(row)}
                    row={row}
                    starting={starting}
                    onOpen={() => openViewer(row)}
                    onRemove={() => staging.remove(row)}
                  />
                ))}
                {rows.length > ROW_LIST_LIMIT && <p className="muted">+{formatCount(rows.length - ROW_LIST_LIMIT)} more staged</p>}
              </div>
            </Card>
          ) : (
            <div
              className={cx("up2-drop", dragging && "drag", !target && "disabled", scanning && "busy")}
              role="button"
              tabIndex={0}
              onClick={() => void pick(true)}
              onKeyDown={(e) => {
                if (!activates(e)) return;
                e.preventDefault();
                void pick(true);
              }}
            >
              <IconUpload size={28} />
              <strong>{scanning ? "Scanning your selection…" : label ? `Drop a shoot onto “${label}”` : "Pick a target event first"}</strong>
              <span className="muted">
                JPG · PNG · MP4 · MOV · RAW — drag a folder here, or choose below. You'll review the count &amp; size before anything uploads.
                {mediaCount !== null && targetName && ` · ${formatCount(mediaCount)} already in this event`}
              </span>
              <div className="row" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                <Button variant="accent" icon={<IconFolder size={16} />} loading={picking} disabled={!target || picking} onClick={() => void pick(true)}>
                  Choose folder
                </Button>
                <Button icon={<IconFile size={16} />} disabled={!target || picking} onClick={() => void pick(false)}>
                  Choose files
                </Button>
              </div>
            </div>
          )}

          <AutoImportCard />

          <QueueView
            target={target}
            targetName={targetName}
            hasStaged={rows.length > 0}
            resumedCount={resumedCount}
            choosable={(id) => uploadable.some((e) => e.id === id)}
            onTarget={setTarget}
          />
        </>
      )}

      <Modal
        open={newOpen}
        onClose={() => !creating && setNewOpen(false)}
        title="New collection"
        footer={
          <>
            <Button variant="ghost" disabled={creating} onClick={() => setNewOpen(false)}>
              Cancel
            </Button>
            <Button variant="accent" loading={creating} disabled={!newName.trim()} onClick={() => void createCollection()}>
              Create collection
            </Button>
          </>
        }
      >
        <Field label="Name" hint={`Groups photos inside “${targetName || "this event"}” (e.g. Ceremony, Reception).`}>
          <Input
            autoFocus
            placeholder="Ceremony"
            value={newName}
            onChange={(e) => setNewName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void createCollection();
            }}
          />
        </Field>
      </Modal>

      {viewer}
      <CreateEventModal
        open={creatingEvent}
        onClose={() => setCreatingEvent(false)}
        onCreated={(id) => {
          setCreatingEvent(false);
          reloadEvents();
          library.noteChange();
          if (id) setTarget(id);
        }}
      />
    </main>
  );
}
