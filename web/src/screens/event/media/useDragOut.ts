// Dragging local originals out of the window: which loaded media have their original on this
// computer, the drag icon, the one-time tip, and the drag itself.
import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { dragPreviewIcon, resolveLocalOriginals } from "../../../api/commands";
import { isImageFileName } from "../../../api/format";
import type { MediaItem } from "../../../media";
import { startFileDrag } from "../../../native";
import { getPref, setPref } from "../../../prefs/prefs";
import { useToast } from "../../../toast/ToastProvider";

export const DRAG_TIP = "Tip: drag a photo straight into your file manager or Lightroom to save the original.";
export const DRAG_FAILED = "Couldn't start the drag — the original may have moved. Use Download instead.";
export const partialDragText = (found: number, total: number) =>
  `Dragged ${found} of ${total} — the rest aren't on this computer. Use Download to save them.`;

export interface DragOut {
  isDraggable: (item: MediaItem) => boolean;
  onTileDragStart: (item: MediaItem, e: DragEvent) => void;
}

export function useDragOut(loaded: readonly MediaItem[], selected: ReadonlySet<number>): DragOut {
  const { notify } = useToast();
  const [paths, setPaths] = useState<ReadonlyMap<number, string>>(() => new Map());
  const [icon, setIcon] = useState<string | null>(null);
  const asked = useRef(new Set<number>());
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    dragPreviewIcon().then(
      (path) => live.current && setIcon(path),
      () => {},
    );
    return () => {
      live.current = false;
    };
  }, []);

  // Each loaded medium is looked up once; a failed lookup is asked again at the next change.
  useEffect(() => {
    const fresh = loaded.map((item) => item.media_id).filter((id) => !asked.current.has(id));
    if (fresh.length === 0) return;
    fresh.forEach((id) => asked.current.add(id));
    resolveLocalOriginals(fresh).then(
      (found) => {
        if (!live.current || !Array.isArray(found) || found.length === 0) return;
        setPaths((old) => new Map([...old, ...found.map((f) => [f.media_id, f.path] as const)]));
      },
      () => fresh.forEach((id) => asked.current.delete(id)),
    );
  }, [loaded]);

  useEffect(() => {
    if (paths.size === 0 || getPref("dragHintSeen")) return;
    notify("info", DRAG_TIP);
    setPref("dragHintSeen", true);
  }, [paths, notify]);

  const isDraggable = useCallback((item: MediaItem) => paths.has(item.media_id), [paths]);

  const onTileDragStart = useCallback(
    (item: MediaItem, e: DragEvent) => {
      // The browser's own drag would carry the thumbnail's address, not the file.
      e.preventDefault();
      const ids = selected.has(item.media_id) ? [...selected] : [item.media_id];
      const found = ids.flatMap((id) => paths.get(id) ?? []);
      if (found.length === 0) return;
      const image = found.find((p) => isImageFileName(p)) ?? icon;
      if (image) startFileDrag(found, image).catch(() => notify("error", DRAG_FAILED));
      if (found.length < ids.length) notify("info", partialDragText(found.length, ids.length));
    },
    [selected, paths, icon, notify],
  );

  return { isDraggable, onTileDragStart };
}
