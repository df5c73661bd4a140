// The media record every list of the service reads, and the four small questions asked of it.
import { isBrowserViewable } from "../api/format";
import type { MediaItem } from "../api/answers";
export type { MediaItem };

const viewable = (url: string | null | undefined) => (url && isBrowserViewable(url) ? url : undefined);

/** A picture for the tile: never a HEIC the web view cannot show, nor a video's own file. */
export function thumbnailSrc(item: MediaItem): string | undefined {
  return viewable(item.thumbnail) || viewable(item.preview) || (isVideoItem(item) ? undefined : viewable(item.photo));
}

export function previewSrc(item: MediaItem): string | undefined {
  return item.preview || item.thumbnail || viewable(item.photo);
}

export const isVideoItem = (item: MediaItem) => (item.media_type ?? "").toLowerCase().includes("video");

export const mediaName = (item: MediaItem) => item.original_filename || `media-${item.media_id}`;

/** The items of a page answer: a list as it is, else its `items`; anything else is an empty page. */
export function pageItems(answer: unknown): MediaItem[] {
  if (Array.isArray(answer)) return answer as MediaItem[];
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as MediaItem[]) : [];
}
