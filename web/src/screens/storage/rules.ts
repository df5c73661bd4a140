// The Storage screen's figures: the library counts shown, the plan's storage meter, and when
// the studio note applies.
import { countNoun, formatBytes, formatCount, pluralS } from "../../api/format";
import type { StorageUsage } from "../../api/types";
import type { AccountPlan, FullProfile } from "../../api/answers";
export type { AccountPlan, FullProfile };

/** "studio_pro" reads "Studio Pro"; no tier reads as nothing. */
export function tierLabel(tier: string | null | undefined): string {
  if (!tier) return "";
  return tier.replace(/[_-]+/g, " ").replace(/(^|\s)(\S)/g, (_, gap: string, first: string) => gap + first.toUpperCase());
}

export interface LibraryCounts {
  media: number;
  videos: number;
  events: number;
}

/** The shared totals first, then the profile's, then 0. */
export function libraryCounts(storage: StorageUsage | null, profile: FullProfile | null): LibraryCounts {
  return {
    media: storage?.media ?? profile?.total_photos ?? 0,
    videos: storage?.videos ?? 0,
    events: storage?.events ?? profile?.total_events ?? 0,
  };
}

/** The Media card's hint: photos and videos apart once there are videos. */
export function mediaHint({ media, videos }: LibraryCounts): string {
  if (videos <= 0) return "Photos & videos";
  return `${countNoun(media - videos, "photo")} · ${countNoun(videos, "video")}`;
}

/** A photographer's own storage is all this screen can show; a studio's plan is not here yet. */
export const studioNoteShown = (isPhotographer: boolean, plan: AccountPlan | null, counts: LibraryCounts) =>
  isPhotographer && plan === null && counts.events > 0;

export interface MeterFigures {
  used: string;
  budget: string;
  remaining: string;
  /** Share of the budget used, 0 to 100. */
  percent: number;
  danger: boolean;
  planName: string;
  /** "5 active events included", or empty when the plan names no limit. */
  eventLimit: string;
}

export const METER_DANGER_PERCENT = 90;

const bytesOf = (value: number | null | undefined) =>
  typeof value === "number" && Number.isFinite(value) ? Math.max(0, value) : 0;
const bytesText = (value: number) => formatBytes(value) || "0 B";

export function meterFigures(plan: AccountPlan): MeterFigures {
  const used = bytesOf(plan.storage_used_bytes);
  const budget = bytesOf(plan.storage_budget_bytes);
  const percent = budget > 0 ? Math.min(100, (used / budget) * 100) : 0;
  const limit = plan.active_event_limit;
  return {
    used: bytesText(used),
    budget: bytesText(budget),
    remaining: bytesText(Math.max(0, budget - used)),
    percent,
    danger: percent >= METER_DANGER_PERCENT,
    planName: plan.label || tierLabel(plan.tier),
    eventLimit:
      typeof limit === "number" ? `${formatCount(limit)} active event${pluralS(limit)} included` : "",
  };
}
