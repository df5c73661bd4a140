// What the service's public settings decide for this session: the cover of events without one,
// and whether a whole gallery may be exported as a ZIP.
import type { PublicSettings } from "../api/types";
import { coverFromSettings, DEFAULT_COVER, type CoverImage } from "./rules";
import { useStores } from "./context";
import { createCell, seeded, useSlice } from "./store";

export interface PreferencesState {
  defaultCover: CoverImage;
  galleryZipExportEnabled: boolean;
}

const BUILT_IN: PreferencesState = { defaultCover: DEFAULT_COVER, galleryZipExportEnabled: false };

export function createPreferencesStore(seed: object = {}) {
  const cell = createCell(seeded(BUILT_IN, seed));
  return {
    get: cell.get,
    subscribe: cell.subscribe,
    /** The settings as read, or null when they could not be read: the built-in choices hold. */
    applySettings: (settings: PublicSettings | null) =>
      cell.set({
        defaultCover: coverFromSettings(settings),
        galleryZipExportEnabled: Boolean(settings?.gallery_zip_export_enabled),
      }),
  };
}

export type PreferencesStore = ReturnType<typeof createPreferencesStore>;

export const usePreferences = <T>(pick: (state: PreferencesState) => T): T => useSlice(useStores().preferences, pick);
