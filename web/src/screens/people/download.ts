// Downloading loaded media into a folder the user picks: shared by a person's photos and the
// clients' selections.
import { useState } from "react";
import { downloadSelected } from "../../api/commands";
import { pluralS } from "../../api/format";
import type { DownloadItem } from "../../api/types";
import { mediaName, type MediaItem } from "../../media";
import { openDialog } from "../../native";
import { useToast } from "../../toast/ToastProvider";
import type { ToastKind } from "../../toast/ToastProvider";

export interface DownloadPlan {
  items: DownloadItem[];
  /** Found items without a file link: the native side refuses a whole batch holding one, so
   * they stay out of it and count as failed. */
  unlinked: number;
}

/** The download items for `ids` among `loaded`, in the order of the ids; unknown ids are dropped. */
export function planDownload(ids: readonly number[], loaded: ReadonlyMap<number, MediaItem>): DownloadPlan {
  const plan: DownloadPlan = { items: [], unlinked: 0 };
  for (const id of ids) {
    const item = loaded.get(id);
    if (!item) continue;
    const url = item.photo?.trim();
    if (url) plan.items.push({ media_id: id, url, filename: mediaName(item) });
    else plan.unlinked++;
  }
  return plan;
}

export function downloadToast(saved: number, failed: number): { kind: ToastKind; text: string } {
  const failures = failed > 0 ? `, ${failed} failed` : "";
  return { kind: failed > 0 ? "error" : "success", text: `Saved ${saved} file${pluralS(saved)}${failures}.` };
}

/** Items by id; a later item wins for an id that occurs twice. */
export const byMediaId = (items: Iterable<MediaItem>) => new Map([...items].map((item) => [item.media_id, item]));

/**
 * Asks for a folder and downloads the loaded items of `ids` into it. A cancelled dialog does
 * nothing; `describe` turns a failure of the command into the text after "Download failed: ".
 */
export function useMediaDownload(eventId: string, describe: (failure: unknown) => string) {
  const { notify } = useToast();
  const [downloading, setDownloading] = useState(false);

  const download = async (ids: readonly number[], loaded: ReadonlyMap<number, MediaItem>) => {
    if (ids.length === 0 || downloading) return;
    const dir = await openDialog({ directory: true, multiple: false });
    if (typeof dir !== "string") return;
    const plan = planDownload(ids, loaded);
    setDownloading(true);
    try {
      const summary =
        plan.items.length > 0 ? await downloadSelected(eventId, dir, plan.items) : { saved: 0, failed: 0 };
      const toast = downloadToast(summary.saved, summary.failed + plan.unlinked);
      notify(toast.kind, toast.text);
    } catch (failure) {
      notify("error", `Download failed: ${describe(failure)}`);
    } finally {
      setDownloading(false);
    }
  };
  return { downloading, download };
}
