// Work in progress that lives for the session, not for a screen: cull decisions and gallery
// filters per event. Nothing redraws when they change; a screen reads them when it opens.
import { useStores } from "./context";

export function createDraftsStore() {
  const cull = new Map<string, unknown>();
  const filters = new Map<string, unknown>();
  return {
    getCullDraft: (eventId: string) => cull.get(eventId),
    setCullDraft: (eventId: string, decisions: unknown) => void cull.set(eventId, decisions),
    getGalleryFilters: (eventId: string) => filters.get(eventId),
    setGalleryFilters: (eventId: string, chosen: unknown) => void filters.set(eventId, chosen),
    clear: () => {
      cull.clear();
      filters.clear();
    },
  };
}

export type DraftsStore = ReturnType<typeof createDraftsStore>;

/** The session's drafts; its accessors stay the same for the page's life. */
export const useDrafts = (): DraftsStore => useStores().drafts;
