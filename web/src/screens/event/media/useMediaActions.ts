// What the Media tab does to media: delete, download, RAW download and cover. One action runs at a
// time, whichever of the selection bar, the context menu or the viewer started it.
import { useCallback, useEffect, useRef, useState } from "react";
import { batchDelete, coverFromMedia, downloadRawSelected, downloadSelected } from "../../../api/commands";
import { apiErrorMessage, errorText } from "../../../api/errors";
import type { PagedMedia } from "../../../media";
import { getPref } from "../../../prefs/prefs";
import { useStores } from "../../../stores/context";
import { useToast } from "../../../toast/ToastProvider";
import { pickFolder } from "./pickFolder";
import { deleteQuestion, downloadBatch, downloadOutcome, rawOutcome, type Outcome } from "./rules";

export interface MediaActions {
  busy: boolean;
  remove: (ids: number[]) => void;
  download: (ids: number[]) => void;
  downloadRaw: (ids: number[]) => void;
  setCover: (id: number) => void;
}

export interface MediaActionsInput {
  eventId: string;
  paged: Pick<PagedMedia, "items" | "removeIds" | "reload">;
  clearSelection: () => void;
  onCoverChanged: () => void;
}

export function useMediaActions({ eventId, paged, clearSelection, onCoverChanged }: MediaActionsInput): MediaActions {
  const { notify } = useToast();
  const { noteChange } = useStores().library;
  const [busy, setBusy] = useState(false);
  // Read and set at once, so a second action cannot slip in before the state has redrawn.
  const running = useRef(false);
  const latest = useRef({ paged, clearSelection, onCoverChanged });
  useEffect(() => {
    latest.current = { paged, clearSelection, onCoverChanged };
  });

  /** Runs one action unless another runs; `work` turns the busy flag on itself once it starts sending. */
  const exclusive = useCallback(
    (work: (on: () => void) => Promise<void>) => {
      if (running.current) return;
      running.current = true;
      work(() => setBusy(true))
        .catch((failure: unknown) => notify("error", errorText(failure)))
        .finally(() => {
          running.current = false;
          setBusy(false);
        });
    },
    [notify],
  );

  const remove = useCallback(
    (ids: number[]) => {
      if (ids.length === 0) return;
      exclusive(async (on) => {
        if (getPref("confirmDelete") && !window.confirm(deleteQuestion(ids.length))) return;
        on();
        try {
          await batchDelete(eventId, ids, false);
          latest.current.paged.removeIds(ids);
          latest.current.clearSelection();
          noteChange();
          notify("success", `Deleted ${ids.length} — restore from the Deleted tab.`);
        } catch (failure) {
          notify("error", `Delete failed: ${errorText(failure)}`);
          // Part of the batch may be gone on the service: show what is left, so nothing is sent twice.
          latest.current.paged.reload();
          noteChange();
        }
      });
    },
    [eventId, exclusive, notify, noteChange],
  );

  /** Asks for a folder, then sends; a cancelled picker ends quietly. */
  const intoFolder = useCallback(
    (ids: number[], send: (dir: string) => Promise<Outcome>, failed: (failure: unknown) => string) => {
      if (ids.length === 0) return;
      exclusive(async (on) => {
        const dir = await pickFolder();
        if (!dir) return;
        on();
        try {
          const outcome = await send(dir);
          notify(outcome.kind, outcome.text);
        } catch (failure) {
          notify("error", failed(failure));
        }
      });
    },
    [exclusive, notify],
  );

  const download = useCallback(
    (ids: number[]) =>
      intoFolder(
        ids,
        async (dir) => {
          const batch = downloadBatch(latest.current.paged.items, ids);
          // Media without a file link are counted as failed; the native side refuses a batch holding one.
          const summary = batch.items.length > 0 ? await downloadSelected(eventId, dir, batch.items) : { saved: 0, failed: 0 };
          return downloadOutcome({ saved: summary.saved, failed: summary.failed + batch.withoutUrl });
        },
        (failure) => `Download failed: ${errorText(failure)}`,
      ),
    [eventId, intoFolder],
  );

  const downloadRaw = useCallback(
    (ids: number[]) =>
      intoFolder(
        ids,
        async (dir) => rawOutcome(await downloadRawSelected(eventId, dir, ids)),
        (failure) => `RAW download failed: ${apiErrorMessage(failure)}`,
      ),
    [eventId, intoFolder],
  );

  const setCover = useCallback(
    (id: number) =>
      exclusive(async (on) => {
        on();
        try {
          await coverFromMedia(eventId, id);
          notify("success", "Event cover updated.");
          latest.current.onCoverChanged();
        } catch (failure) {
          notify("error", `Couldn't set cover: ${errorText(failure)}`);
        }
      }),
    [eventId, exclusive, notify],
  );

  return { busy, remove, download, downloadRaw, setCover };
}
