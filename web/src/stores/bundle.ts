// The page's stores, made together: the shell makes one set for the page's life, a test makes
// one seeded with the values it names.
import { createCameraStore } from "./camera";
import { createDraftsStore } from "./drafts";
import { createEventsStore } from "./events";
import { createLibraryCountsStore } from "./libraryCounts";
import { createPreferencesStore } from "./preferences";
import { createResumedUploadsStore } from "./resumedUploads";
import { createSessionStore } from "./session";
import { createWatchesStore } from "./watches";
import type { CameraState } from "./camera";
import type { EventsState } from "./events";
import type { LibraryCountsState } from "./libraryCounts";
import type { PreferencesState } from "./preferences";
import type { ResumedUploadsState } from "./resumedUploads";
import type { SessionState } from "./session";
import type { WatchesState } from "./watches";

/** Starting values for any store, by field name. */
export type StoreSeed = Partial<
  SessionState & EventsState & LibraryCountsState & PreferencesState & WatchesState & CameraState & ResumedUploadsState
>;

export function createStores(seed: StoreSeed = {}) {
  return {
    session: createSessionStore(seed),
    events: createEventsStore(seed),
    library: createLibraryCountsStore(seed),
    preferences: createPreferencesStore(seed),
    watches: createWatchesStore(seed),
    camera: createCameraStore(seed),
    resumed: createResumedUploadsStore(seed),
    drafts: createDraftsStore(),
  };
}

export type Stores = ReturnType<typeof createStores>;
