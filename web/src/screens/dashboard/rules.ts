// The Dashboard's figures and choices, from the shared data alone.
import { formatCount, formatSpeed } from "../../api/format";
import type { EventSummary, StorageUsage, UserSummary } from "../../api/types";
import type { UploadInsights } from "../../stores/useUploadInsights";

export const RECENT_EVENTS = 12;
export const PICK_TARGET_FIRST = "Pick a target event first.";

// The names the host gives an account it knows no name of (a new phone account, say): no one's.
const NAME_FALLBACKS = new Set(["Your studio", "Your events"]);

export const greetingName = (profile: UserSummary | null) =>
  profile && !NAME_FALLBACKS.has(profile.name.trim()) ? (profile.name.trim().split(/\s+/)[0] ?? "") : "there";

export const uploadableEvents = (events: readonly EventSummary[]) => events.filter((e) => e.is_uploadable);

/** The target after the uploadable events changed: kept while still uploadable, else the default or the first. */
export function nextTarget(current: string, uploadable: readonly EventSummary[], defaultEventId: string): string {
  if (uploadable.length === 0 || uploadable.some((e) => e.id === current)) return current;
  return uploadable.some((e) => e.id === defaultEventId) ? defaultEventId : uploadable[0].id;
}

export type StatRoute = "upload" | "events";

export interface DashStat {
  label: string;
  value: string;
  hint: string;
  live?: boolean;
  route: StatRoute;
}

export function dashboardStats(
  storage: StorageUsage | null,
  events: readonly EventSummary[],
  insights: Pick<UploadInsights, "totalCompleted" | "inFlight" | "rateMbps">,
): DashStat[] {
  const library = storage?.media ?? 0;
  const uploading = insights.inFlight > 0;
  return [
    {
      label: "Total uploaded",
      value: formatCount(library > 0 ? library : insights.totalCompleted),
      hint: library > 0 ? "All-time photos & videos" : "This session",
      route: "upload",
    },
    { label: "Events", value: formatCount(events.length), hint: "Your galleries", route: "events" },
    {
      label: "Uploading now",
      value: formatCount(insights.inFlight),
      hint: uploading ? "Keeps going in the background" : "Survives sleep & restart",
      live: uploading,
      route: "upload",
    },
    // The rate the uploads send at now; with nothing running there is no speed to show.
    { label: "Avg speed", value: uploading ? formatSpeed(insights.rateMbps) : "—", hint: "This session", route: "upload" },
  ];
}

export function dropTitle(noAccess: boolean, targetName: string): string {
  if (noAccess) return "No event to upload to";
  return targetName ? `Drop onto “${targetName}”` : "Drop photos or a folder";
}

export const dropLine = (noAccess: boolean) =>
  noAccess
    ? "You need an event you own or edit to upload."
    : "JPG · PNG · MP4 · MOV — you'll review the count & size before uploading";
