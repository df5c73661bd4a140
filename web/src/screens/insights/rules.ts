// The Insights tab's records, card tables and small rules.
import { isForbiddenError } from "../../api/errors";
import { countNoun, formatCount } from "../../api/format";
import type { ChipTone } from "../../kit";

export const ENGAGEMENT_TOP = 12;
export const DOWNLOAD_ROWS_LIMIT = 100;

export type StatsAnswer = Record<string, unknown> & { indexing_complete?: unknown; stats_role?: string };

export interface EngagedPhoto {
  media_id: number;
  thumbnail_url?: string | null;
  count: number;
}

export interface Engagement {
  totals?: { engaged_photos?: number; downloads?: number; favorites?: number; selections?: number };
  top_downloaded?: EngagedPhoto[];
  top_favorited?: EngagedPhoto[];
  top_selected?: EngagedPhoto[];
}

export interface DownloadClient {
  user_id?: number | string | null;
  display_name: string;
  user_role?: string | null;
  download_count: number;
  distinct_media_count: number;
  last_download_at: string;
}

export interface DownloadActivity {
  total_clients?: number;
  total_downloads?: number;
  clients?: DownloadClient[];
}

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
export const presentCards = (cards: StatCardSpec[], stats: StatsAnswer) =>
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
