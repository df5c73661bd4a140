// Small rules of the signed-in page that the stores and the shell read: the poll periods, the
// default cover, the resume toast, the stale banner.
import { pluralS } from "../api/format";
import type { PublicSettings, QueueJob } from "../api/types";

export const SESSION_POLL_MS = 1500;
export const WATCH_POLL_MS = 2000;
export const CAMERA_STATUS_POLL_MS = 4000;
/** The library totals are read again when an upload batch ends, at most once in this time. */
export const TOTALS_AFTER_BATCH_MS = 10_000;
/** How long the account menu's sign-out waits for the camera session to be ended first. */
export const CAMERA_REVOKE_LIMIT_MS = 5000;

export interface CoverImage {
  url: string;
  fx: number;
  fy: number;
}

export const DEFAULT_COVER: CoverImage = { url: "/Sunset.png", fx: 0.7195, fy: 0.6988 };

export function coverFromSettings(settings: PublicSettings | null | undefined): CoverImage {
  const url = typeof settings?.default_event_cover_url === "string" ? settings.default_event_cover_url.trim() : "";
  if (!url || !settings) return DEFAULT_COVER;
  return { url, fx: settings.default_event_cover_focal_x, fy: settings.default_event_cover_focal_y };
}

const UNFINISHED = new Set(["pending", "uploading", "paused"]);

export const countResumable = (jobs: readonly QueueJob[]) => jobs.filter((j) => UNFINISHED.has(j.state)).length;

export const resumeToastText = (n: number) => `Resuming ${n} upload${pluralS(n)} from your last session.`;

/** The stale-session banner goes once uploads run again or no event has unfinished uploads. */
export const staleClears = (inFlight: number, uploadingEvents: number) => inFlight > 0 || uploadingEvents === 0;

// The plan the host names for any account without a photographer profile: the role says more.
const PLAN_FALLBACK = "Organiser";
const ROLE_LABELS: Record<string, string> = { attendee: "Guest", organizer: "Organiser", organiser: "Organiser" };

/** The label under the account's name: its plan, or for an account without one its role. */
export function accountLabel(plan: string | undefined, role: string): string {
  if (!plan) return "Member";
  if (plan !== PLAN_FALLBACK || !role) return plan;
  return ROLE_LABELS[role] ?? role.charAt(0).toUpperCase() + role.slice(1);
}

export const sessionKey = (claims: { role: string; user_id: string } | null) =>
  claims ? `${claims.role}:${claims.user_id}` : null;

/** What the page says once when the program had to set an unreadable upload queue aside. */
export const catalogNoticeText = (keptAs: string) =>
  `The upload queue could not be read, so it starts empty. The old one was kept as ${keptAs}.`;
