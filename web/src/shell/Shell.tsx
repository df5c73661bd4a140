// The frame of the interface: it watches the session, shows the sign-in screen while nobody is
// signed in, and otherwise the sidebar, the top bar, the banners and the current screen.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { catalogNotice, contentHide, googleDesktopAvailable, signOut } from "../api/commands";
import { errorText } from "../api/errors";
import type { SessionClaims } from "../api/types";
import { useNativeEvent } from "../api/useNativeEvent";
import { useUploadInsights } from "../stores/useUploadInsights";
import { SignInScreen } from "../screens/signin/SignInScreen";
import { createStores } from "../stores/bundle";
import { StoresProvider } from "../stores/context";
import { useSlice } from "../stores/store";
import { uploadsBusy, useUploadFigure } from "../stores/uploadProgress";
import { useToast } from "../toast/ToastProvider";
import { UpdateBanner } from "../update/UpdateBanner";
import { NavProvider, useNav } from "../nav/NavProvider";
import { catalogNoticeText, sessionKey, staleClears } from "../stores/rules";
import { ScreenSwitch } from "./screenTable";
import { Sidebar } from "./Sidebar";
import { StaleSessionBanner } from "./StaleSessionBanner";
import { Topbar } from "./Topbar";
import { useSessionPoll } from "./useSessionPoll";
import { useSessionStores } from "./useSessionStores";
import "./shell.css";

export const AUTH_STALE_EVENT = "auth://stale";

const hideContent = () => void contentHide().catch(() => {});

export function Shell() {
  const { notify } = useToast();
  // One set of stores for the page's life; the session's claims live there too, so a screen
  // reads the role from the same place as everything else.
  const [stores] = useState(createStores);
  const session = useSlice(stores.session, (s) => s.claims);
  const signingOut = useSlice(stores.session, (s) => s.signingOut);
  const { setClaims: setSession, setSigningOut } = stores.session;
  const [googleAvailable, setGoogleAvailable] = useState(false);
  const [stale, setStale] = useState(false);
  const lastKey = useRef<string | null>(null);
  const signedIn = useRef(false);
  const signOutEpoch = useRef(0);
  const signOutRunning = useRef(false);
  const { resetAfterExpiry, resetAfterSignOut, noteUploadsBusy } = useSessionStores(stores, session);

  const takeOver = useCallback(() => {
    if (signedIn.current) return;
    signedIn.current = true;
    hideContent();
  }, []);

  useSessionPoll((claims) => {
    const key = sessionKey(claims);
    if (key === lastKey.current) return;
    lastKey.current = key;
    setSession(claims);
    if (claims) takeOver();
    else if (signedIn.current) {
      signedIn.current = false;
      resetAfterExpiry();
      hideContent();
    }
  }, signOutEpoch);

  const onSignedIn = useCallback(
    (claims: SessionClaims) => {
      lastKey.current = sessionKey(claims);
      setSession(claims);
      takeOver();
    },
    [takeOver, setSession],
  );

  useEffect(() => {
    googleDesktopAvailable().then(
      (available) => setGoogleAvailable(available === true),
      () => {},
    );
  }, []);

  // An upload queue the program could not read was kept aside at start: say so once, with
  // where it was kept, so nobody wonders where the queue went.
  useEffect(() => {
    catalogNotice().then(
      (notice) => notice && notify("error", catalogNoticeText(notice.kept_as)),
      () => {},
    );
  }, [notify]);

  useNativeEvent(AUTH_STALE_EVENT, () => setStale(true));
  const clearStale = useCallback(() => setStale(false), []);

  // The one sign-out of the page, whichever screen asks: the camera's upload credentials can
  // only be revoked while the session still stands, so that comes first.
  const signOutEverywhere = useCallback(async () => {
    if (signOutRunning.current) return;
    signOutRunning.current = true;
    setSigningOut(true);
    await stores.camera.endBeforeSignOut();
    try {
      await signOut();
    } catch (failure) {
      notify("error", `Sign out failed: ${errorText(failure)}`);
      signOutRunning.current = false;
      setSigningOut(false);
      return;
    }
    // A poll sent before the tokens were cleared may still answer with the old session.
    signOutEpoch.current++;
    signedIn.current = false;
    lastKey.current = null;
    setSession(null);
    setStale(false);
    resetAfterSignOut();
    signOutRunning.current = false;
    setSigningOut(false);
  }, [stores, setSession, setSigningOut, resetAfterSignOut, notify]);
  useLayoutEffect(() => stores.session.handleSignOut(signOutEverywhere), [stores, signOutEverywhere]);

  // Kept in the same place whether signed in or not: the page follows the queue for its whole life.
  const follower = <UploadsFollower onBusy={noteUploadsBusy} />;
  if (!session)
    return (
      <>
        {follower}
        <SignInScreen onSignedIn={onSignedIn} googleAvailable={googleAvailable} />
      </>
    );
  return (
    <>
      {follower}
      <NavProvider>
        <StoresProvider stores={stores}>
          <div className="shell">
            <Sidebar />
            <div className="shell-main">
              <Topbar onSignOut={() => void signOutEverywhere()} signingOut={signingOut} />
              <div className="shell-content">
                {stale && <StaleBannerSlot onCleared={clearStale} />}
                <UpdateBanner />
                <div className="shell-screen">
                  <CurrentScreen />
                </div>
              </div>
            </div>
          </div>
        </StoresProvider>
      </NavProvider>
    </>
  );
}

/**
 * The shell's one reader of the upload progress: it reads only whether uploads run, and tells
 * the shell when that flips, so a progress event redraws neither the shell nor its screens.
 */
function UploadsFollower({ onBusy }: { onBusy: (busy: boolean) => void }) {
  const busy = useUploadFigure(uploadsBusy);
  useEffect(() => onBusy(busy), [busy, onBusy]);
  return null;
}

/** The stale-session banner, gone for good once uploads run again or none is left unfinished. */
function StaleBannerSlot({ onCleared }: { onCleared: () => void }) {
  const { inFlight, uploadingEvents } = useUploadInsights();
  const clears = staleClears(inFlight, uploadingEvents);
  useEffect(() => {
    if (clears) onCleared();
  }, [clears, onCleared]);
  return clears ? null : <StaleSessionBanner />;
}

function CurrentScreen() {
  const { route } = useNav();
  return <ScreenSwitch route={route} />;
}
