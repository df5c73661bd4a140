// Who is signed in and for whom they act: the session's claims, the profile, the studios the user
// works for with the acting one, and whether a sign-out runs.
import type { ManagedPage, SessionClaims, UserSummary } from "../api/types";
import { getPref, setPref } from "../prefs/prefs";
import { chooseActing, studioId } from "./studios";
import { useStores } from "./context";
import { createCell, seeded, useSlice } from "./store";

export interface SessionState {
  claims: SessionClaims | null;
  profile: UserSummary | null;
  role: string;
  isPhotographer: boolean;
  managedPages: ManagedPage[];
  isCrew: boolean;
  actingPhotographerId: string | null;
  actingStudio: ManagedPage | null;
  /** A sign-out is under way. */
  signingOut: boolean;
}

const NOBODY: SessionState = {
  claims: null,
  profile: null,
  role: "",
  isPhotographer: false,
  managedPages: [],
  isCrew: false,
  actingPhotographerId: null,
  actingStudio: null,
  signingOut: false,
};

const roleOf = (claims: SessionClaims | null) => claims?.role.toLowerCase() ?? "";

export function createSessionStore(seed: object = {}) {
  const cell = createCell(seeded(NOBODY, seed));
  let signOutHandler: () => Promise<void> = () => Promise.resolve();

  // The acting studio follows the studios and the role: chosen afresh whenever either changes,
  // remembered while the user has studios, so it survives a session without any.
  const update = (fields: Partial<SessionState>) => {
    const before = cell.get();
    const next = { ...before, ...fields };
    let acting = next.actingPhotographerId;
    if (next.managedPages !== before.managedPages || next.isPhotographer !== before.isPhotographer) {
      acting = chooseActing(next.managedPages, next.isPhotographer, getPref("actingPhotographerId"));
    }
    cell.set({
      ...fields,
      isCrew: next.managedPages.length > 0,
      actingPhotographerId: acting,
      actingStudio: next.managedPages.find((p) => studioId(p) === acting) ?? null,
    });
    const after = cell.get();
    const moved = after.actingPhotographerId !== before.actingPhotographerId || after.managedPages !== before.managedPages;
    if (moved && after.managedPages.length > 0) setPref("actingPhotographerId", after.actingPhotographerId ?? "");
  };

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    setClaims: (claims: SessionClaims | null) => {
      const role = roleOf(claims);
      update({ claims, role, isPhotographer: role === "photographer" || role === "admin" });
    },
    setProfile: (profile: UserSummary | null) => update({ profile }),
    setManagedPages: (managedPages: ManagedPage[]) => update({ managedPages }),
    setActingPhotographerId: (id: string | null) => update({ actingPhotographerId: id }),
    setSigningOut: (signingOut: boolean) => update({ signingOut }),
    /** What the session loaded is forgotten; the claims are the shell's to change. */
    clear: () => update({ profile: null, managedPages: [], actingPhotographerId: null }),
    /** The shell owns the one sign-out of the page; every screen asks it through here. */
    handleSignOut: (handler: () => Promise<void>) => {
      signOutHandler = handler;
    },
    /** Ends the session for the whole page (camera session revoked first); failures are shown. */
    signOut: () => signOutHandler(),
  };
}

export type SessionStore = ReturnType<typeof createSessionStore>;

export const useSession = <T>(pick: (state: SessionState) => T): T => useSlice(useStores().session, pick);
