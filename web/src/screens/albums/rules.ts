// The Albums tab's rules: the bounded removal queue and the texts it reports.
import { errorText } from "../../api/errors";
import { pluralS } from "../../api/format";
import type { ToastKind } from "../../toast/ToastProvider";
import type { AlbumSummary } from "../../api/answers";
export type { AlbumSummary };

export const ALBUM_REMOVE_CONCURRENCY = 4;

export interface QueueOutcome {
  done: number[];
  /** Failure texts in the order the failures happened. */
  errors: string[];
}

/**
 * Runs `work` once for every id, in order, with at most `limit` calls in flight. A failure
 * never stops the queue: every id is tried once, so the caller can keep what succeeded.
 */
export async function runQueue(
  ids: readonly number[],
  work: (id: number) => Promise<unknown>,
  limit = ALBUM_REMOVE_CONCURRENCY,
): Promise<QueueOutcome> {
  const queue = [...ids];
  const outcome: QueueOutcome = { done: [], errors: [] };
  const worker = async () => {
    for (let id = queue.shift(); id !== undefined; id = queue.shift()) {
      try {
        await work(id);
        outcome.done.push(id);
      } catch (failure) {
        outcome.errors.push(errorText(failure));
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, queue.length) }, worker));
  return outcome;
}

export function removalToast(asked: number, outcome: QueueOutcome): { kind: ToastKind; text: string } {
  if (outcome.errors.length > 0) {
    return { kind: "error", text: `Removed ${outcome.done.length}/${asked} — ${outcome.errors[0]}` };
  }
  return { kind: "success", text: asked === 1 ? "Removed from album." : `Removed ${asked} from the album.` };
}

export const albumCountText = (n: number) => `${n} album${pluralS(n)}`;

export const deleteAlbumQuestion = (name: string) => `Delete album “${name}”? The photos stay in the gallery.`;

/** The rename to send, or null when the text is blank or the name it already has. */
export function renameTarget(text: string, current: string): string | null {
  const name = text.trim();
  return name && name !== current ? name : null;
}

/** "{n} loaded", "+" while more pages exist, and the selection's size while there is one. */
export function loadedText(loaded: number, hasMore: boolean, selected: number): string {
  return `${loaded} loaded${hasMore ? "+" : ""}${selected > 0 ? ` · ${selected} selected` : ""}`;
}
