// The thumbnails a grid has shown, held while the grid lives. A virtualised grid unmounts the
// tiles of rows scrolled out of its band; with nothing left holding their pictures the web view
// may drop them from memory, and a row scrolled back into view then fetches every thumbnail
// from the service again (a blank tile until it answers). A picture held here stays in the web
// view's memory cache, so a tile mounted again shows it at once. Only the encoded bytes stay:
// the web view still frees the decoded bitmaps of pictures that are not on screen.
import { PAGE_CEILING } from "./usePagedMedia";

/** As many as a grid can list: a longer list is left to the web. */
export const KEPT_THUMBNAILS = PAGE_CEILING;

export interface ThumbnailKeep {
  /** Holds `url`'s picture; the one held longest ago is let go past the limit. */
  keep: (url: string) => void;
  /** The pictures held, oldest first. */
  held: () => string[];
}

export function createThumbnailKeep(limit = KEPT_THUMBNAILS): ThumbnailKeep {
  const kept = new Map<string, HTMLImageElement>();
  const keep = (url: string) => {
    const held = kept.get(url);
    // Seen again: it moves to the newest end, so the limit lets go of what was seen longest ago.
    kept.delete(url);
    if (held) {
      kept.set(url, held);
      return;
    }
    // The picture has just loaded in a tile, so this request is answered from memory.
    const img = new Image();
    img.decoding = "async";
    img.src = url;
    kept.set(url, img);
    if (kept.size > limit) kept.delete(kept.keys().next().value!);
  };
  return { keep, held: () => [...kept.keys()] };
}
