// The Media tab's rules: client-side filters over the loaded pages, the count line, the download
// batch and the outcome toasts, and the whole-gallery ZIP's file name and error texts.
import { pluralS } from "../../../api/format";
import { parseApiError, retryAfterText, type ApiErrorInfo } from "../../../api/errors";
import type { DownloadItem, DownloadSummary, RawDownloadSummary } from "../../../api/types";
import { mediaName, type MediaItem } from "../../../media";
import type { ToastKind } from "../../../toast/ToastProvider";

export type MediaType = "all" | "photo" | "video";

export interface GalleryFilters {
  query: string;
  mediaType: MediaType;
  rawOnly: boolean;
}

export const NO_FILTERS: GalleryFilters = { query: "", mediaType: "all", rawOnly: false };

/** The filters kept for an event, each field falling back to its default. */
export function readFilters(stored: unknown): GalleryFilters {
  const s = (typeof stored === "object" && stored !== null ? stored : {}) as Partial<Record<keyof GalleryFilters, unknown>>;
  return {
    query: typeof s.query === "string" ? s.query : "",
    mediaType: s.mediaType === "photo" || s.mediaType === "video" ? s.mediaType : "all",
    rawOnly: s.rawOnly === true,
  };
}

/** The loaded items the search text and the RAW toggle let through; the service is not asked. */
export function visibleItems(items: MediaItem[], f: GalleryFilters): MediaItem[] {
  const query = f.query.trim().toLowerCase();
  if (!query && !f.rawOnly) return items;
  return items.filter(
    (item) => (!f.rawOnly || item.has_raw === true) && (!query || mediaName(item).toLowerCase().includes(query)),
  );
}

export const filtersActive = (f: GalleryFilters) => f.query.trim() !== "" || f.rawOnly || f.mediaType !== "all";

export function rawCount(items: readonly MediaItem[], ids: readonly number[]): number {
  const wanted = new Set(ids);
  return items.filter((item) => wanted.has(item.media_id) && item.has_raw === true).length;
}

export const plural = (n: number, word: string) => `${n} ${word}${pluralS(n)}`;

export function countText(visible: number, loaded: number, more: boolean, selected: number): string {
  let text = visible === loaded ? `${loaded} loaded` : `${visible} of ${loaded} loaded`;
  if (more) text += "+";
  if (selected > 0) text += ` · ${selected} selected`;
  return text;
}

export const deleteQuestion = (n: number) => `Delete ${plural(n, "photo")}? You can restore from the Deleted tab.`;

export interface DownloadBatch {
  items: DownloadItem[];
  /** Loaded items the service gave no file link; the native side would refuse the whole batch for one. */
  withoutUrl: number;
}

/** The items to download, in the order of the ids; ids not loaded are left out. */
export function downloadBatch(loaded: readonly MediaItem[], ids: readonly number[]): DownloadBatch {
  const byId = new Map(loaded.map((item) => [item.media_id, item]));
  const batch: DownloadBatch = { items: [], withoutUrl: 0 };
  for (const id of ids) {
    const item = byId.get(id);
    if (!item) continue;
    if (item.photo) batch.items.push({ media_id: id, url: item.photo, filename: mediaName(item) });
    else batch.withoutUrl++;
  }
  return batch;
}

export interface Outcome {
  kind: ToastKind;
  text: string;
}

export function downloadOutcome(summary: Pick<DownloadSummary, "saved" | "failed">): Outcome {
  const saved = plural(summary.saved, "file");
  if (summary.failed > 0) return { kind: "error", text: `Saved ${saved}, ${summary.failed} failed.` };
  return { kind: "success", text: `Saved ${saved}.` };
}

export function rawOutcome(summary: Pick<RawDownloadSummary, "saved" | "skipped" | "failed">): Outcome {
  const parts = [`Saved ${plural(summary.saved, "RAW")}`];
  if (summary.skipped > 0) parts.push(`${summary.skipped} had no RAW`);
  if (summary.failed > 0) parts.push(`${summary.failed} failed`);
  const kind = summary.failed > 0 ? "error" : summary.saved === 0 ? "info" : "success";
  return { kind, text: `${parts.join(" · ")}.` };
}

const ZIP_NAME_LIMIT = 60;

/** A file name for the gallery's ZIP: safe ASCII runs of the event's name, at most 60 of them. */
export function zipFileName(eventName: string): string {
  const safe = (eventName || "gallery").replace(/[^A-Za-z0-9_.-]+/g, "_").slice(0, ZIP_NAME_LIMIT);
  return `${safe || "gallery"}.zip`;
}

const ZIP_CODE_TEXTS: Record<string, (info: ApiErrorInfo) => string> = {
  export_disabled: () => "Whole-gallery download isn't available on this event's plan.",
  export_rate_limited: (info) =>
    `You can download the whole gallery once a day — try again ${retryAfterText(info.retryAfterSeconds)}.`,
  export_too_large_count: (info) =>
    info.actual !== undefined && info.limit !== undefined
      ? `Gallery too large to ZIP (${info.actual} of max ${info.limit} photos). Download in smaller batches.`
      : "Gallery too large to ZIP. Download in smaller batches.",
  export_too_large_bytes: () => "Gallery too large to ZIP — the size limit for this plan was reached.",
  export_egress_limit: () => "Download limit reached for this plan. Try again later or upgrade.",
};

export function zipErrorText(info: ApiErrorInfo): string {
  const byCode = info.code !== null && Object.hasOwn(ZIP_CODE_TEXTS, info.code) ? ZIP_CODE_TEXTS[info.code] : undefined;
  if (byCode) return byCode(info);
  if (info.status === 404) return "Whole-gallery download isn't enabled for this event.";
  if (info.status === 403) return "You no longer have access to this event's gallery.";
  return info.message || "Couldn't prepare the download. Please try again.";
}

export const zipFailureText = (failure: unknown) => zipErrorText(parseApiError(failure));
