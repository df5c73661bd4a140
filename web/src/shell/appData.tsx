// The shared data of the signed-in layout, as every screen reads it.
import { createContext, useContext, type ReactNode } from "react";
import type {
  CameraSession,
  CameraSessionStatus,
  EventSummary,
  ManagedPage,
  StorageUsage,
  UserSummary,
} from "../api/types";
import type { CoverImage } from "./rules";

export interface FolderWatch {
  path: string;
  canonical: string;
  eventId: string;
  eventName: string;
  albumId?: number;
  albumName?: string;
  pickedUp: number;
  skipped: number;
  /** Subfolders that are not watched, so files dropped there are not picked up. */
  unwatched?: string[];
  /** Why the last stop failed; the watch may still be running natively. */
  error?: string;
}

/** A camera session the Camera Connect screen made live, with the event it sends to. */
export type LiveCameraSession = CameraSession & { eventId: string };

export interface AppData {
  profile: UserSummary | null;
  role: string;
  isPhotographer: boolean;
  managedPages: ManagedPage[];
  isCrew: boolean;
  actingPhotographerId: string | null;
  actingStudio: ManagedPage | null;
  setActingPhotographerId: (id: string | null) => void;
  events: EventSummary[];
  eventsLoading: boolean;
  eventsError: string | null;
  reloadEvents: () => void;
  storage: StorageUsage | null;
  /** A read of the library totals is under way (at sign-in, or asked again). */
  storageLoading: boolean;
  /** Why the last read of the library totals failed; null after a success. */
  storageError: string | null;
  /** Reads the library totals again; the totals held stay until a new answer arrives. */
  reloadStorage: () => void;
  defaultCover: CoverImage;
  galleryZipExportEnabled: boolean;
  watches: FolderWatch[];
  startFolderWatch: (
    path: string,
    eventId: string,
    eventName: string,
    albumId?: number | null,
    albumName?: string | null,
  ) => Promise<void>;
  stopFolderWatch: (canonical: string) => Promise<void>;
  resumedCount: number;
  cameraSession: LiveCameraSession | null;
  cameraStatus: CameraSessionStatus | null;
  setCameraSession: (session: LiveCameraSession) => void;
  revokeCameraSession: () => Promise<void>;
  getCullDraft: (eventId: string) => unknown;
  setCullDraft: (eventId: string, decisions: unknown) => void;
  getGalleryFilters: (eventId: string) => unknown;
  /** Ends the session for the whole page (camera session revoked first); failures are shown. */
  signOut: () => Promise<void>;
  /** A sign-out is under way. */
  signingOut: boolean;
  setGalleryFilters: (eventId: string, filters: unknown) => void;
}

const AppDataContext = createContext<AppData | null>(null);

export function AppDataProvider({ value, children }: { value: AppData; children: ReactNode }) {
  return <AppDataContext.Provider value={value}>{children}</AppDataContext.Provider>;
}

export function useAppData(): AppData {
  const value = useContext(AppDataContext);
  if (!value) throw new Error("useAppData must be used within <AppDataProvider>");
  return value;
}
