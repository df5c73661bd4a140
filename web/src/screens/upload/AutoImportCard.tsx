// The watched-folder card: compact on the Dashboard, in full on the Upload screen, and bound
// to one event above its Media tab. Watches live in the page's store; the card starts and stops them.
import { useState } from "react";
import { errorText } from "../../api/errors";
import { formatCount, pluralS } from "../../api/format";
import { Button, Card, IconFolder, Modal } from "../../kit";
import { openDialog } from "../../native";
import { useStores } from "../../stores/context";
import { useEvents } from "../../stores/events";
import { useWatches, type FolderWatch } from "../../stores/watches";
import { useToast } from "../../toast/ToastProvider";
import { EventAlbumPicker, useEventAlbums } from "../shared/EventAlbumPicker";
import { PICK_TARGET_FIRST, targetLabel, uploadableEvents } from "./rules";
import "./autoimport.css";

export interface AutoImportCardProps {
  disabled?: boolean;
  compact?: boolean;
  boundEventId?: string;
  boundEventName?: string;
}


export function watchTargetLabel(w: FolderWatch, withEvent: boolean): string {
  const target = withEvent
    ? `→ ${w.eventName}` + (w.albumName ? ` / ${w.albumName}` : "")
    : `→ ${w.albumName || "Whole event"}`;
  const unwatched = w.unwatched?.length ?? 0;
  const waiting = w.waiting ?? 0;
  return (
    target +
    ` · ${formatCount(w.pickedUp)} picked up` +
    (w.skipped > 0 ? ` · ${formatCount(w.skipped)} skipped` : "") +
    (waiting > 0 ? ` · ${formatCount(waiting)} waiting` : "") +
    (unwatched > 0 ? ` · ${formatCount(unwatched)} subfolder${pluralS(unwatched)} not watched` : "")
  );
}

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The texts of one choice of folders: the success toast, then the failure toast. */
export function watchOutcome(started: number, failures: string[], target: string) {
  const success = started > 0 ? `Watching ${started} folder${pluralS(started)} → ${target}` : null;
  const failure =
    failures.length > 0
      ? {
          kind: started > 0 ? ("info" as const) : ("error" as const),
          text: failures[0] + (failures.length > 1 ? ` (+${failures.length - 1} more skipped)` : ""),
        }
      : null;
  return { success, failure };
}

export function AutoImportCard({ disabled = false, compact = false, boundEventId, boundEventName }: AutoImportCardProps) {
  const { watches: watchStore } = useStores();
  const events = useEvents((s) => s.events);
  const allWatches = useWatches((s) => s.watches);
  const { notify } = useToast();
  const bound = boundEventId !== undefined;
  const uploadable = uploadableEvents(events);
  const watches = bound ? allWatches.filter((w) => w.eventId === boundEventId) : allWatches;
  const active = watches.length > 0;
  const pickedUp = watches.reduce((sum, w) => sum + w.pickedUp, 0);

  const [open, setOpen] = useState(false);
  const [eventId, setEventId] = useState(boundEventId ?? "");
  const [albumId, setAlbumId] = useState<number | null>(null);
  // The choice starts over at every opening, and while open whenever its basis changes.
  const firstId = boundEventId ?? uploadable[0]?.id ?? "";
  const [basis, setBasis] = useState(firstId);
  // So does a chosen event that left the uploadable list: folders would be watched into it.
  const gone = !bound && eventId !== "" && !uploadable.some((e) => e.id === eventId);
  if (open && (basis !== firstId || gone)) {
    setBasis(firstId);
    setEventId(firstId);
    setAlbumId(null);
  }
  const albums = useEventAlbums(eventId);
  const collections = albums.data ?? [];

  const openDialogCard = () => {
    setBasis(firstId);
    setEventId(firstId);
    setAlbumId(null);
    setOpen(true);
  };

  const chooseFolder = async () => {
    if (!eventId) return notify("error", PICK_TARGET_FIRST);
    const eventName = boundEventName || events.find((e) => e.id === eventId)?.name || "";
    const albumName = collections.find((a) => a.id === albumId)?.name ?? null;
    let picked: string | string[] | null;
    try {
      picked = await openDialog({ directory: true, multiple: true });
    } catch (failure) {
      return notify("error", `Couldn't open picker: ${errorText(failure)}`);
    }
    const folders = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
    if (folders.length === 0) return;
    let started = 0;
    const failures: string[] = [];
    // One after another, so the native overlap test sees every earlier folder of this choice.
    for (const folder of folders) {
      try {
        await watchStore.startFolderWatch(folder, eventId, eventName, albumId, albumName);
        started++;
      } catch (failure) {
        failures.push(errorText(failure));
      }
    }
    setOpen(false);
    const outcome = watchOutcome(started, failures, targetLabel(eventName, albumName) || eventName);
    if (outcome.success) notify("success", outcome.success);
    if (outcome.failure) notify(outcome.failure.kind, outcome.failure.text);
  };

  const stop = (w: FolderWatch) =>
    watchStore.stopFolderWatch(w.canonical).then(
      () => notify("info", "Stopped watching that folder."),
      (failure) => notify("error", `Couldn't stop watching: ${errorText(failure)}`),
    );
  const stopAll = async () => {
    for (const w of watches) await watchStore.stopFolderWatch(w.canonical).catch(() => {});
    notify("info", "Stopped watching.");
  };

  const addDisabled = disabled || (!bound && uploadable.length === 0);
  const dialog = (
    <Modal
      open={open}
      onClose={() => setOpen(false)}
      title={bound ? `Auto-import → ${boundEventName || "this event"}` : "Watch a folder"}
      footer={
        <>
          <Button variant="ghost" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button variant="accent" icon={<IconFolder size={16} />} disabled={!eventId} onClick={() => void chooseFolder()}>
            Choose folder…
          </Button>
        </>
      }
    >
      <EventAlbumPicker
        events={uploadable}
        eventId={eventId}
        onEvent={(id) => {
          setEventId(id);
          setAlbumId(null);
        }}
        eventChoice={bound ? null : { label: "Event", hint: "Where new photos in the folder land", noneText: "No upload access" }}
        albums={albums}
        albumId={albumId}
        onAlbum={setAlbumId}
      />
      <p className="muted">A folder can feed only one event. New photos dropped into it upload automatically while the app runs.</p>
    </Modal>
  );

  if (compact) {
    return (
      <Card className="dash-tool tile">
        <span className="tile-icon">
          <IconFolder />
        </span>
        <div className="spacer">
          <div className="tile-title row">
            Auto-import
            {active && <span className="watch-dot on pulse" title="Watching" />}
          </div>
          <div className="muted">{active ? "Watching folders for new photos" : "Watch folders — hands-free import"}</div>
          {active ? (
            <div className="row">
              <span>
                <strong>
                  {formatCount(watches.length)} folder{pluralS(watches.length)}
                </strong>{" "}
                · <strong>{formatCount(pickedUp)}</strong> picked up
              </span>
              <Button variant="ghost" size="sm" disabled={addDisabled} onClick={openDialogCard}>
                Add
              </Button>
              <Button variant="ghost" size="sm" onClick={() => void stopAll()}>
                Stop all
              </Button>
            </div>
          ) : (
            <Button size="sm" icon={<IconFolder size={15} />} disabled={addDisabled} onClick={openDialogCard}>
              Watch a folder
            </Button>
          )}
        </div>
        {dialog}
      </Card>
    );
  }

  return (
    <Card className="autoimport">
      <div className="row">
        <span className="tile-icon">
          <IconFolder />
        </span>
        <div className="spacer">
          <div className="tile-title">Auto-import</div>
          <div className="muted">
            {bound
              ? "Watch a folder — every new photo dropped in uploads straight into this event."
              : "New photos dropped into a watched folder upload automatically — watch as many folders as you like (card readers, tether dumps), each feeding an event."}
          </div>
        </div>
        {active && (
          <span className="ai-live">
            <span className="watch-dot on pulse" /> {formatCount(watches.length)} watching
          </span>
        )}
      </div>
      {active &&
        watches.map((w) => (
          <div className="autoimport-row" key={w.canonical}>
            <div className="autoimport-path">
              <div className="mono" title={w.path}>
                {w.path}
              </div>
              <div className="muted">{watchTargetLabel(w, !bound)}</div>
              {w.notComplete?.map((path) => (
                <div className="t-danger" key={path} title={path}>
                  {fileName(path)}: not complete; not uploaded
                </div>
              ))}
              {w.error && <div className="t-danger">{w.error}</div>}
            </div>
            <Button variant="ghost" size="sm" aria-label={`Stop watching ${w.path} → ${w.eventName}`} onClick={() => void stop(w)}>
              Stop
            </Button>
          </div>
        ))}
      <div className="row">
        <Button icon={<IconFolder size={16} />} disabled={addDisabled} onClick={openDialogCard}>
          {active ? "Add another folder" : bound ? "Auto-import a folder → this event" : "Watch a folder"}
        </Button>
      </div>
      {!compact && !bound && !active && (
        <p className="muted">
          The desktop keeps ingesting while you work — watch several folders at once, something the browser can’t do.
        </p>
      )}
      {dialog}
    </Card>
  );
}
