// The state behind AppData: what each new session loads, the acting studio, folder watches,
// the live camera session, the in-memory drafts, and the two resets of sign-out.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  cameraSessionRevoke,
  cameraSessionStatus,
  currentUser,
  listEvents,
  listWatches,
  managedPages as loadManagedPages,
  startWatch,
  stopAllWatches,
  stopWatch,
  storageUsage,
  systemSettings,
  uploadQueue,
} from "../api/commands";
import { errorText } from "../api/errors";
import type { CameraSessionStatus, EventSummary, ManagedPage, SessionClaims, StorageUsage, UserSummary, WatchInfo } from "../api/types";
import { getPref, setPref } from "../prefs/prefs";
import { clearLocalPreviews } from "../screens/upload/localPreview";
import { useToast } from "../toast/ToastProvider";
import type { AppData, FolderWatch, LiveCameraSession } from "./appData";
import {
  CAMERA_REVOKE_LIMIT_MS,
  CAMERA_STATUS_POLL_MS,
  countResumable,
  coverFromSettings,
  DEFAULT_COVER,
  resumeToastText,
  sessionKey,
  TOTALS_AFTER_BATCH_MS,
  WATCH_POLL_MS,
  type CoverImage,
} from "./rules";
import { chooseActing, pagesOf, studioId } from "./studios";
import { useShallowStable } from "./useShallowStable";

const ignore = () => {};

const watchFrom = (w: WatchInfo): FolderWatch => ({
  path: w.path,
  canonical: w.canonical,
  eventId: w.event_id,
  eventName: w.event_name,
  albumId: w.album_id,
  albumName: w.album_name,
  pickedUp: w.picked_up,
  skipped: w.skipped,
  unwatched: w.unwatched_folders?.map((f) => f.path),
});

/** Waits for a promise at most `ms`; a failure counts as done. */
const bounded = (work: Promise<unknown>, ms: number) =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    work.then(ignore, ignore).finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });

/** The shared data but the sign-out, which the shell adds as it owns the session. */
export type SessionData = Omit<AppData, "signOut" | "signingOut">;

export interface AppDataState {
  data: SessionData;
  /** The session went away under us (expired, or signed out elsewhere). */
  resetAfterExpiry: () => void;
  /** The user signed out from the account menu and the native side agreed. */
  resetAfterSignOut: () => void;
  /** Ends the live camera session while the session can still authorise it. */
  endCameraBeforeSignOut: () => Promise<void>;
  /** Told by the page's reader of the upload progress whenever uploads start or stop running. */
  noteUploadsBusy: (busy: boolean) => void;
}

export function useAppDataState(session: SessionClaims | null): AppDataState {
  const { notify } = useToast();
  const key = sessionKey(session);
  const role = session?.role.toLowerCase() ?? "";
  const isPhotographer = role === "photographer" || role === "admin";

  const [profile, setProfile] = useState<UserSummary | null>(null);
  const [storage, setStorage] = useState<StorageUsage | null>(null);
  const [storageLoading, setStorageLoading] = useState(false);
  const [storageError, setStorageError] = useState<string | null>(null);
  // Each read of the totals takes a number; only the newest read of this session may land.
  const storageRun = useRef(0);
  const [managedPages, setManagedPages] = useState<ManagedPage[]>([]);
  const [actingPhotographerId, setActing] = useState<string | null>(null);
  const [events, setEvents] = useState<EventSummary[]>([]);
  const [eventsLoading, setEventsLoading] = useState(true);
  const [eventsError, setEventsError] = useState<string | null>(null);
  const [defaultCover, setDefaultCover] = useState<CoverImage>(DEFAULT_COVER);
  const [galleryZipExportEnabled, setZipExport] = useState(false);
  const [watches, setWatches] = useState<FolderWatch[]>([]);
  const [resumedCount, setResumedCount] = useState(0);
  const [cameraSession, setCamera] = useState<LiveCameraSession | null>(null);
  const [cameraStatus, setCameraStatus] = useState<CameraSessionStatus | null>(null);
  // Mirrors of state that sign-out must see at once, before any redraw.
  const cameraRef = useRef<LiveCameraSession | null>(null);
  const resumeChecked = useRef(false);
  const seenRunning = useRef(false);
  const cullDrafts = useRef(new Map<string, unknown>());
  const galleryFilters = useRef(new Map<string, unknown>());

  // Each events load takes a number, and a sign-out moves the number on: a late answer of an
  // earlier load (of the previous account, say) never lands over a newer one.
  const eventsRun = useRef(0);
  const reloadEvents = useCallback(() => {
    const run = ++eventsRun.current;
    const current = () => run === eventsRun.current;
    setEventsLoading(true);
    setEventsError(null);
    listEvents()
      .then(
        (answer) => current() && setEvents(answer),
        (failure: unknown) => current() && setEventsError(errorText(failure)),
      )
      .finally(() => current() && setEventsLoading(false));
  }, []);

  const reloadStorage = useCallback(() => {
    const run = ++storageRun.current;
    setStorageLoading(true);
    setStorageError(null);
    const current = () => run === storageRun.current;
    storageUsage()
      .then(
        (answer) => {
          if (current()) setStorage(answer);
        },
        (failure: unknown) => {
          if (current()) setStorageError(errorText(failure));
        },
      )
      .finally(() => {
        if (current()) setStorageLoading(false);
      });
  }, []);
  const forgetStorage = useCallback(() => {
    storageRun.current++;
    setStorage(null);
    setStorageLoading(false);
    setStorageError(null);
  }, []);

  useEffect(() => {
    if (key === null) return;
    let stale = false;
    const live =
      <T>(apply: (value: T) => void) =>
      (value: T) => {
        if (!stale) apply(value);
      };
    currentUser().then(live(setProfile), live(() => setProfile(null)));
    systemSettings().then(
      live((settings) => {
        setDefaultCover(coverFromSettings(settings));
        setZipExport(Boolean(settings?.gallery_zip_export_enabled));
      }),
      live(() => {
        setDefaultCover(DEFAULT_COVER);
        setZipExport(false);
      }),
    );
    loadManagedPages().then(live((answer) => setManagedPages(pagesOf(answer))), live(() => setManagedPages([])));
    // The events load raises its own flags as its request goes out, as it does when a screen asks.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    reloadEvents();
    // So does the read of the library totals, whose failure the Storage screen offers to retry.
    reloadStorage();
    if (!resumeChecked.current) {
      resumeChecked.current = true;
      uploadQueue().then((jobs) => {
        const n = countResumable(jobs);
        if (n > 0) {
          setResumedCount(n);
          notify("info", resumeToastText(n));
        }
      }, ignore);
    }
    return () => {
      stale = true;
    };
  }, [key, reloadEvents, reloadStorage, notify]);

  // The acting studio is chosen afresh whenever the studios or the role change (while
  // rendering, so no screen sees the old choice); it is remembered while the user has studios,
  // so it survives a session without any.
  const [actingBasis, setActingBasis] = useState({ managedPages, isPhotographer });
  if (actingBasis.managedPages !== managedPages || actingBasis.isPhotographer !== isPhotographer) {
    setActingBasis({ managedPages, isPhotographer });
    setActing(chooseActing(managedPages, isPhotographer, getPref("actingPhotographerId")));
  }
  useEffect(() => {
    if (managedPages.length > 0) setPref("actingPhotographerId", actingPhotographerId ?? "");
  }, [actingPhotographerId, managedPages]);
  const setActingPhotographerId = useCallback((id: string | null) => setActing(id), []);

  // Whether uploads run, told by a reader of the progress only when it flips: the shared data
  // does not change at every progress event, so screens that do not show progress do not redraw.
  const [uploadsBusy, setUploadsBusy] = useState(false);
  const noteUploadsBusy = useCallback((busy: boolean) => setUploadsBusy(busy), []);

  // The resumed count stays until the resumed uploads were seen running and have finished.
  useEffect(() => {
    if (resumedCount === 0) return;
    if (uploadsBusy) seenRunning.current = true;
    else if (seenRunning.current) setResumedCount(0);
  }, [resumedCount, uploadsBusy]);

  // The headline numbers (total uploaded, storage used) are read again when the uploads go
  // quiet, so they follow the work just done; several batches in a row cost one read per period.
  const wasBusy = useRef(false);
  const totalsReadAt = useRef(-Infinity);
  useEffect(() => {
    const batchEnded = wasBusy.current && !uploadsBusy;
    wasBusy.current = uploadsBusy;
    if (!batchEnded || key === null) return;
    const wait = Math.max(0, totalsReadAt.current + TOTALS_AFTER_BATCH_MS - Date.now());
    const timer = setTimeout(() => {
      totalsReadAt.current = Date.now();
      reloadStorage();
    }, wait);
    return () => clearTimeout(timer);
  }, [uploadsBusy, key, reloadStorage]);

  // Moved on at every sign-out: a watch whose start answers after it belongs to no session, so
  // it is stopped rather than listed for the next one.
  const watchSession = useRef(0);
  const startFolderWatch = useCallback(
    async (path: string, eventId: string, eventName: string, albumId?: number | null, albumName?: string | null) => {
      const session = watchSession.current;
      const answer = await startWatch(path, eventId, eventName, albumId ?? null, albumName ?? null);
      if (session !== watchSession.current) {
        stopWatch(answer.canonical).catch(ignore);
        return;
      }
      setWatches((list) => [...list, watchFrom(answer)]);
    },
    [],
  );
  // A failed stop may leave the folder watched natively: the row stays with the failure shown
  // until the native list says the watch is gone.
  const stopFolderWatch = useCallback(async (canonical: string) => {
    try {
      await stopWatch(canonical);
    } catch (failure) {
      const error = `Couldn't stop watching: ${errorText(failure)}`;
      setWatches((list) => list.map((w) => (w.canonical === canonical ? { ...w, error } : w)));
      listWatches().then((answer) => {
        if (!answer.some((w) => w.canonical === canonical)) {
          setWatches((list) => list.filter((w) => w.canonical !== canonical));
        }
      }, ignore);
      throw failure;
    }
    setWatches((list) => list.filter((w) => w.canonical !== canonical));
  }, []);

  useEffect(() => {
    if (watches.length === 0) return;
    const timer = setInterval(() => {
      listWatches().then((answer) => {
        const counts = new Map(answer.map((w) => [w.canonical, w]));
        setWatches((list) =>
          list.map((w) => {
            const fresh = counts.get(w.canonical);
            return fresh
              ? { ...w, pickedUp: fresh.picked_up, skipped: fresh.skipped, unwatched: fresh.unwatched_folders?.map((f) => f.path) }
              : w;
          }),
        );
      }, ignore);
    }, WATCH_POLL_MS);
    return () => clearInterval(timer);
  }, [watches.length]);

  const setCameraSession = useCallback((next: LiveCameraSession) => {
    cameraRef.current = next;
    setCamera(next);
    setCameraStatus(null);
  }, []);
  /** Takes the live camera session and clears it; the caller decides how to end it. */
  const takeCamera = useCallback(() => {
    const held = cameraRef.current;
    cameraRef.current = null;
    setCamera(null);
    setCameraStatus(null);
    return held;
  }, []);
  const revokeCameraSession = useCallback(async () => {
    const held = takeCamera();
    if (held) await cameraSessionRevoke(held.eventId, held.session_id).then(ignore, ignore);
  }, [takeCamera]);

  useEffect(() => {
    if (!cameraSession) return;
    let stopped = false;
    const read = () =>
      cameraSessionStatus(cameraSession.eventId, cameraSession.session_id).then((status) => {
        if (!stopped) setCameraStatus(status);
      }, ignore);
    void read();
    const timer = setInterval(() => void read(), CAMERA_STATUS_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [cameraSession]);

  const clearSessionData = useCallback(() => {
    setProfile(null);
    forgetStorage();
    eventsRun.current++;
    setEvents([]);
    setManagedPages([]);
    setActing(null);
    watchSession.current++;
    stopAllWatches().catch(ignore);
    setWatches([]);
    clearLocalPreviews();
    cullDrafts.current.clear();
    galleryFilters.current.clear();
  }, [forgetStorage]);

  const resetAfterExpiry = useCallback(() => {
    clearSessionData();
    // The session is gone, so the service would refuse a revoke: the camera session is only
    // forgotten here; it ends at the service when it expires.
    takeCamera();
  }, [clearSessionData, takeCamera]);

  const resetAfterSignOut = useCallback(() => {
    clearSessionData();
    takeCamera();
    resumeChecked.current = false;
    seenRunning.current = false;
    setResumedCount(0);
  }, [clearSessionData, takeCamera]);

  // The drafts live for the session, not for a render: screens keep these accessors as long as
  // they like, and a redraw of the shell must not look like a new draft to them.
  const getCullDraft = useCallback((eventId: string) => cullDrafts.current.get(eventId), []);
  const setCullDraft = useCallback((eventId: string, d: unknown) => void cullDrafts.current.set(eventId, d), []);
  const getGalleryFilters = useCallback((eventId: string) => galleryFilters.current.get(eventId), []);
  const setGalleryFilters = useCallback((eventId: string, f: unknown) => void galleryFilters.current.set(eventId, f), []);

  const endCameraBeforeSignOut = useCallback(async () => {
    const held = takeCamera();
    if (held) await bounded(cameraSessionRevoke(held.eventId, held.session_id), CAMERA_REVOKE_LIMIT_MS);
  }, [takeCamera]);

  // A new value only when one of its fields changes: every reader of the shared data redraws
  // with it, so a redraw of the shell for anything else must hand out the same object.
  const data = useShallowStable<SessionData>({
    profile,
    role,
    isPhotographer,
    managedPages,
    isCrew: managedPages.length > 0,
    actingPhotographerId,
    actingStudio: managedPages.find((p) => studioId(p) === actingPhotographerId) ?? null,
    setActingPhotographerId,
    events,
    eventsLoading,
    eventsError,
    reloadEvents,
    storage,
    storageLoading,
    storageError,
    reloadStorage,
    defaultCover,
    galleryZipExportEnabled,
    watches,
    startFolderWatch,
    stopFolderWatch,
    resumedCount,
    cameraSession,
    cameraStatus,
    setCameraSession,
    revokeCameraSession,
    getCullDraft,
    setCullDraft,
    getGalleryFilters,
    setGalleryFilters,
  });

  return { data, resetAfterExpiry, resetAfterSignOut, endCameraBeforeSignOut, noteUploadsBusy };
}
