// The live camera session: made by the Camera Connect screen, kept by the page so the camera goes
// on sending while the photographer works elsewhere, with its status read while it lives.
import { cameraSessionRevoke, cameraSessionStatus } from "../api/commands";
import type { CameraSession, CameraSessionStatus } from "../api/types";
import { CAMERA_REVOKE_LIMIT_MS, CAMERA_STATUS_POLL_MS } from "./rules";
import { useStores } from "./context";
import { createCell, followers, seeded, useSlice } from "./store";

/** A camera session the Camera Connect screen made live, with the event it sends to. */
export type LiveCameraSession = CameraSession & { eventId: string };

export interface CameraState {
  cameraSession: LiveCameraSession | null;
  cameraStatus: CameraSessionStatus | null;
}

const ignore = () => {};

/** Waits for a promise at most `ms`; a failure counts as done. */
const bounded = (work: Promise<unknown>, ms: number) =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    work.then(ignore, ignore).finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });

export function createCameraStore(seed: object = {}) {
  const cell = createCell(seeded<CameraState>({ cameraSession: null, cameraStatus: null }, seed));

  // The status is polled while the page follows the store and a session lives; each session
  // polls under its own number, so a late status of an ended one never lands.
  let polled: LiveCameraSession | null = null;
  let generation = 0;
  let timer: ReturnType<typeof setInterval> | undefined;
  const syncPoll = () => {
    const session = page.active() ? cell.get().cameraSession : null;
    if (session === polled) return;
    polled = session;
    const mine = ++generation;
    clearInterval(timer);
    timer = undefined;
    if (!session) return;
    const read = () =>
      cameraSessionStatus(session.eventId, session.session_id).then((status) => {
        if (mine === generation) cell.set({ cameraStatus: status });
      }, ignore);
    void read();
    timer = setInterval(() => void read(), CAMERA_STATUS_POLL_MS);
  };
  const page = followers(syncPoll);
  cell.subscribe(syncPoll);

  /** Takes the live camera session and clears it; the caller decides how to end it. */
  const take = () => {
    const held = cell.get().cameraSession;
    cell.set({ cameraSession: null, cameraStatus: null });
    return held;
  };

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    setCameraSession: (session: LiveCameraSession) => cell.set({ cameraSession: session, cameraStatus: null }),
    revokeCameraSession: async () => {
      const held = take();
      if (held) await cameraSessionRevoke(held.eventId, held.session_id).then(ignore, ignore);
    },
    /** Ends the live session while the session can still authorise it, waiting a bounded time. */
    endBeforeSignOut: async () => {
      const held = take();
      if (held) await bounded(cameraSessionRevoke(held.eventId, held.session_id), CAMERA_REVOKE_LIMIT_MS);
    },
    /** Forgets the session without ending it (the service would refuse: the session is gone). */
    forget: () => void take(),
    /** Keeps the status polled while a session lives, until the returned function is called. */
    follow: page.follow,
  };
}

export type CameraStore = ReturnType<typeof createCameraStore>;

export const useCamera = <T>(pick: (state: CameraState) => T): T => useSlice(useStores().camera, pick);
