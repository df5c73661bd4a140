// The Insights tab's records, card tables and small rules.
import { isForbiddenError } from "../../api/errors";
import { countNoun, formatCount } from "../../api/format";
import type { ChipTone } from "../../kit";
import type { EngagedPhoto, Engagement, DownloadClient, DownloadActivity, EventStats } from "../../api/answers";
export type { EngagedPhoto, Engagement, DownloadClient, DownloadActivity };

export const ENGAGEMENT_TOP = 12;
export const DOWNLOAD_ROWS_LIMIT = 100;

export type DownloadSort = "count" | "last";

export interface StatCardSpec {
  key: string;
  label: string;
  hint?: string;
}

export const EVENT_STAT_CARDS: StatCardSpec[] = [
  { key: "total_media", label: "Total media", hint: "Photos + videos" },
  { key: "total_photos", label: "Photos" },
  { key: "total_videos", label: "Videos" },
  { key: "total_participants", label: "Participants", hint: "Guests joined" },
  { key: "unique_faces", label: "Unique faces", hint: "Distinct people" },
  { key: "total_faces_indexed", label: "Faces indexed" },
];

export const ROLE_STAT_CARDS: StatCardSpec[] = [
  { key: "uploaded_media", label: "Uploaded" },
  { key: "indexed_media", label: "Indexed" },
  { key: "failed_media", label: "Failed" },
  { key: "deleted_media", label: "Deleted" },
  { key: "duplicate_media", label: "Duplicates" },
  { key: "total_downloads", label: "Downloads" },
  { key: "total_searches", label: "Searches" },
  { key: "storage_used_mb", label: "Storage (MB)" },
];

/** The cards whose key holds a number in the answer; absent keys are left out, not shown as 0. */
export const presentCards = (cards: StatCardSpec[], stats: EventStats) =>
  cards.filter((card) => typeof stats[card.key] === "number");

export const roleSectionTitle = (role: string | undefined) => (role === "admin" ? "Admin insights" : "Owner insights");

export function clientRoleTone(role: string): ChipTone {
  if (role === "owner" || role === "admin") return "amber";
  return role === "editor" ? "moss" : "neutral";
}

/** A missing feature or no access: the part it belongs to disappears without a message. */
export function isQuietInsightError(text: string | null | undefined): boolean {
  return !!text && (isForbiddenError(text) || /\b404\b/.test(text));
}

export const activitySummary = (clients: number, downloads: number) =>
  `${countNoun(clients, "client")} · ${countNoun(downloads, "download")}`;

export const topClientsNote = (rows: number, total: number) =>
  `Showing the top ${rows} of ${formatCount(total)} clients.`;
