// Downloading loaded media into a folder the user picks, for a person's photos and the clients'
// selections, by the Media tab's rules: media without a file link stay out of the batch (the
// native side refuses a whole batch holding one) and count as failed.
import { useState } from "react";
import { downloadSelected } from "../../api/commands";
import type { MediaItem } from "../../media";
import { useToast } from "../../toast/ToastProvider";
import { pickFolder } from "../event/media/pickFolder";
import { downloadBatch, downloadOutcome } from "../event/media/rules";

/**
 * Asks for a folder and downloads the items of `ids` found in `loaded` (a later item wins for
 * an id listed twice). A cancelled picker does nothing; `describe` turns a failure of the
 * command into the text after "Download failed: ".
 */
export function useMediaDownload(eventId: string, describe: (failure: unknown) => string) {
  const { notify } = useToast();
  const [downloading, setDownloading] = useState(false);

  const download = async (ids: readonly number[], loaded: readonly MediaItem[]) => {
    if (ids.length === 0 || downloading) return;
    const dir = await pickFolder();
    if (dir === null) return;
    const batch = downloadBatch(loaded, ids);
    setDownloading(true);
    try {
      const summary = batch.items.length > 0 ? await downloadSelected(eventId, dir, batch.items) : { saved: 0, failed: 0 };
      const outcome = downloadOutcome({ saved: summary.saved, failed: summary.failed + batch.withoutUrl });
      notify(outcome.kind, outcome.text);
    } catch (failure) {
      notify("error", `Download failed: ${describe(failure)}`);
    } finally {
      setDownloading(false);
    }
  };
  return { downloading, download };
}
