// The batch staged for the target event: read back from the native staging list, added to by
// drops, dialogs and the Dashboard's hand-off, checked for duplicates, and handed to the import.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  checkDuplicates,
  importPaths,
  stagedAdd,
  stagedClear,
  stagedList,
  stagedMarkDuplicates,
  stagedRemove,
  stagePaths,
} from "../../api/commands";
import type { NamedPath } from "../../api/paths";
import { errorText } from "../../api/errors";
import type { StagedRow } from "../../api/types";
import { takeUploadHandoff } from "../../nav/uploadHandoff";
import { queuePaused, useUploadFigure } from "../../stores/uploadProgress";
import { useToast } from "../../toast/ToastProvider";
import {
  addedText,
  byNaturalName,
  droppedText,
  duplicatesFoundText,
  importArgs,
  newDuplicates,
  notQueuedText,
  nothingNewText,
  PICK_TARGET_FIRST,
  stageKey,
  stageSummary,
  startText,
  targetLabel,
  toStageRow,
  type StageRow,
} from "./rules";

const ignore = () => {};

/** Stages the Dashboard's hand-off for `eventId`, if it holds one; quietly, without a check. */
async function stageHandoff(eventId: string, eventName: string): Promise<void> {
  const held = takeUploadHandoff();
  if (!held || held.eventId !== eventId || held.paths.length === 0) return;
  try {
    const found = await stagePaths(held.paths);
    if (found.length > 0) await stagedAdd(eventId, eventName, found, null, null);
  } catch {
    /* the batch is read back either way */
  }
}

export interface StagingTarget {
  id: string;
  /** The target event's name, empty when unknown. */
  name: string;
  albumId: number | null;
  albumName: string | null;
  /** The batch's collection as the native list remembers it. */
  setAlbumId: (id: number | null) => void;
}

export function useStaging(target: StagingTarget) {
  const { notify } = useToast();
  const paused = useUploadFigure(queuePaused);
  const [rows, setRows] = useState<StageRow[]>([]);
  const [scanning, setScanning] = useState(false);
  const [starting, setStarting] = useState(false);
  const handoff = useRef<Promise<void> | null>(null);
  // The latest values, for async steps that must read "the list on screen at this moment".
  const rowsRef = useRef(rows);
  const targetRef = useRef(target);
  // Updated before any answer can arrive after the redraw, so an answer checks the target the
  // user sees, not the one of a past render.
  useLayoutEffect(() => {
    rowsRef.current = rows;
    targetRef.current = target;
  });

  const { id, setAlbumId } = target;

  const reload = useCallback(
    async (eventId: string): Promise<StagedRow[]> => {
      const list = await stagedList(eventId);
      // An answer for an event that is no longer the target would list its files under the new
      // one, and "Upload" would send them there.
      if (targetRef.current.id !== eventId) return list.files;
      setRows(byNaturalName(list.files.map(toStageRow)));
      setAlbumId(list.album_id ?? null);
      if (list.dropped > 0) notify("info", droppedText(list.dropped));
      return list.files;
    },
    [notify, setAlbumId],
  );

  // A new target: take the Dashboard's hand-off once, then read its batch.
  useEffect(() => {
    if (!id) {
      // No target: nothing staged is shown and the collection is the whole event.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setRows([]);
      setAlbumId(null);
      return;
    }
    let current = true;
    // The hand-off is looked at once per screen; every run of this effect (a second one comes
    // at once in strict mode) reads the batch only after the handed-off files are staged.
    if (!handoff.current) handoff.current = stageHandoff(id, targetRef.current.name);
    void handoff.current.then(() => {
      if (current) reload(id).catch(ignore);
    });
    return () => {
      current = false;
    };
  }, [id, reload, setAlbumId]);

  const addPaths = useCallback(
    async (paths: string[]) => {
      const t = targetRef.current;
      if (!t.id) return notify("error", PICK_TARGET_FIRST);
      setScanning(true);
      try {
        const found = await stagePaths(paths);
        if (found.length === 0) return notify("info", "No photos or videos found in that selection.");
        const staged = new Set(rowsRef.current.map(stageKey));
        const kept = found.filter((f) => !staged.has(stageKey(f)));
        if (kept.length === 0) return notify("info", "Those files are already staged for review.");
        await stagedAdd(t.id, t.name, kept, t.albumId, t.albumName);
        const reloaded = await reload(t.id);
        notify("success", addedText(kept.length, found.length));
        // One check for the whole selection; its failures leave the rows unmarked.
        try {
          const dups = newDuplicates(kept, await checkDuplicates(t.id, kept.map((f) => ({ filename: f.name, size: f.size_bytes }))));
          if (dups.length > 0) {
            const marked = new Map<string, NamedPath>(reloaded.filter((r) => r.is_duplicate).map((r) => [stageKey(r), r]));
            dups.forEach((d) => marked.set(stageKey(d), d));
            await stagedMarkDuplicates(t.id, [...marked.values()]);
            await reload(t.id);
            notify("info", duplicatesFoundText(dups.length));
          }
        } catch {
          /* the service sorts out duplicates at upload time */
        }
      } catch (failure) {
        notify("error", `Couldn't scan selection: ${errorText(failure)}`);
      } finally {
        setScanning(false);
      }
    },
    [notify, reload],
  );

  const start = useCallback(async () => {
    const t = targetRef.current;
    const summary = stageSummary(rowsRef.current);
    if (!t.id || starting || summary.uploadable.length === 0) return;
    const eventName = t.name || t.id;
    const { paths, pathBytes } = importArgs(summary.uploadable);
    const count = summary.uploadable.length;
    const copy = rowsRef.current;
    setRows([]);
    setStarting(true);
    notify("success", startText(count, targetLabel(eventName, t.albumName), summary.duplicates, paused));
    try {
      const result = await importPaths(paths, t.id, eventName, t.albumId, pathBytes);
      setStarting(false);
      if (result.not_queued > 0) {
        // The batch stays staged, so the files not queued can be sent once the cause is gone.
        notify("error", notQueuedText(result.not_queued, result.first_error));
        reload(t.id).catch(ignore);
        return;
      }
      stagedClear(t.id).catch(ignore);
      if (result.queued === 0) notify("info", nothingNewText(eventName, count));
    } catch (failure) {
      setStarting(false);
      notify("error", `Couldn't start upload: ${errorText(failure)}`);
      reload(t.id).catch(() => {
        if (rowsRef.current.length === 0) setRows(copy);
      });
    }
  }, [notify, reload, starting, paused]);

  const remove = useCallback((row: StageRow) => {
    const key = stageKey(row);
    setRows((list) => list.filter((r) => stageKey(r) !== key));
    stagedRemove(targetRef.current.id, row).catch(ignore);
  }, []);

  const clear = useCallback(() => {
    setRows([]);
    stagedClear(targetRef.current.id).catch(ignore);
  }, []);

  return { rows, scanning, starting, addPaths, start, remove, clear };
}
