// What the shell does with the page's stores as sessions come and go: each new session loads
// its data, the page follows the stores' polls, and the two resets of sign-out.
import { useCallback, useEffect } from "react";
import { currentUser, managedPages as loadManagedPages, stopAllWatches, systemSettings } from "../api/commands";
import type { SessionClaims } from "../api/types";
import { clearLocalPreviews } from "../screens/upload/localPreview";
import type { Stores } from "../stores/bundle";
import { refreshUploadProgress, resetUploadProgress } from "../stores/uploadProgress";
import { useToast } from "../toast/ToastProvider";
import { sessionKey } from "../stores/rules";
import { pagesOf } from "../stores/studios";

const ignore = () => {};

/** Loads what a new session shows; answers that arrive after the returned cancel are dropped. */
function loadSession(stores: Stores, say: (text: string) => void): () => void {
  let stale = false;
  const live =
    <T>(apply: (value: T) => void) =>
    (value: T) => {
      if (!stale) apply(value);
    };
  const { session, preferences } = stores;
  currentUser().then(live(session.setProfile), live(() => session.setProfile(null)));
  systemSettings().then(live(preferences.applySettings), live(() => preferences.applySettings(null)));
  loadManagedPages().then(live((answer) => session.setManagedPages(pagesOf(answer))), live(() => session.setManagedPages([])));
  // Both raise their own loading flags as their requests go out, as they do when a screen asks.
  stores.events.reloadEvents();
  stores.library.reloadStorage();
  stores.resumed.checkOnce(say);
  // The queue the program shows is the signed-in account's: read it for this one.
  refreshUploadProgress();
  return () => {
    stale = true;
  };
}

/** Forgets what the session loaded; the camera session is each reset's own business. */
function clearSessionData(stores: Stores) {
  stores.session.clear();
  stores.library.forget();
  stores.events.clear();
  stores.watches.clear();
  stopAllWatches().catch(ignore);
  clearLocalPreviews();
  stores.drafts.clear();
  resetUploadProgress();
}

export function useSessionStores(stores: Stores, claims: SessionClaims | null) {
  const { notify } = useToast();
  const key = sessionKey(claims);

  useEffect(() => {
    if (key === null) return;
    return loadSession(stores, (text) => notify("info", text));
  }, [key, stores, notify]);

  // The page follows the watch counts and the camera status for as long as the shell is up.
  useEffect(() => {
    const unfollow = [stores.watches.follow(), stores.camera.follow()];
    return () => unfollow.forEach((stop) => stop());
  }, [stores]);

  /** The session went away under us (expired, or signed out elsewhere). */
  const resetAfterExpiry = useCallback(() => {
    clearSessionData(stores);
    // The session is gone, so the service would refuse a revoke: the camera session is only
    // forgotten here; it ends at the service when it expires.
    stores.camera.forget();
  }, [stores]);

  /** The user signed out and the native side agreed. */
  const resetAfterSignOut = useCallback(() => {
    clearSessionData(stores);
    stores.camera.forget();
    stores.resumed.clear();
  }, [stores]);

  /** Told by the page's reader of the upload progress whenever uploads start or stop running. */
  const noteUploadsBusy = useCallback(
    (busy: boolean) => {
      stores.resumed.noteUploadsBusy(busy);
      stores.library.noteUploadsBusy(busy);
    },
    [stores],
  );

  return { resetAfterExpiry, resetAfterSignOut, noteUploadsBusy };
}
