// The Events screen's rules: search, the card's meta line, the categories and the create payload.
import { countNoun, formatCount, formatDate, pluralS } from "../../api/format";
import type { EventSummary, JsonObject } from "../../api/types";
import type { EventUploadState } from "../../stores/useUploadInsights";

export const EVENT_CATEGORIES = [
  { slug: "wedding", label: "Wedding" },
  { slug: "concert", label: "Music" },
  { slug: "annual_day", label: "Conference" },
  { slug: "birthday", label: "Birthday" },
  { slug: "corporate", label: "Corporate" },
  { slug: "graduation", label: "Graduation" },
  { slug: "sports", label: "Sports" },
  { slug: "festival", label: "Festival" },
  { slug: "party", label: "Party" },
  { slug: "other", label: "Other" },
] as const;

export function filterEvents(events: readonly EventSummary[], search: string): readonly EventSummary[] {
  const query = search.trim().toLowerCase();
  if (!query) return events;
  return events.filter((e) => e.name.toLowerCase().includes(query));
}

export const eventCountLine = (n: number) =>
  `${n} event${pluralS(n)} — open one to view its gallery, people, and insights.`;

export interface Counts {
  photos: number;
  videos: number;
  total: number;
}

export function countsText(c: Counts): string {
  const parts = [c.photos > 0 && countNoun(c.photos, "photo"), c.videos > 0 && countNoun(c.videos, "video")].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : `${formatCount(c.total)} media`;
}

export interface MetaLine {
  text: string;
  className?: "is-uploading" | "is-done";
}

export function metaLine(event: EventSummary, counts: Counts | null, live: EventUploadState | undefined): MetaLine {
  const known = counts !== null && counts.total > 0;
  const rest = known ? countsText(counts) : formatDate(event.date) || "Ready";
  if (live?.held) return { text: "Queued (paused)", className: "is-uploading" };
  if (live?.active) return { text: `Uploading… ${live.pct}%`, className: "is-uploading" };
  if (live) return { text: known ? rest : `Uploaded ${live.completed}/${live.total}`, className: "is-done" };
  return { text: rest };
}

export const monogram = (name: string) => [...name.trim()][0]?.toUpperCase() ?? "•";

export interface CreateForm {
  name: string;
  category: string;
  access: "public" | "private";
  galleryMode: "full" | "personal_only";
  date: string;
  location: string;
  allowGuestUploads: boolean;
  description: string;
}

export const EMPTY_FORM: CreateForm = {
  name: "",
  category: "wedding",
  access: "public",
  galleryMode: "full",
  date: "",
  location: "",
  allowGuestUploads: false,
  description: "",
};

export const localTimeZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

/** The payload of `create_event`, in the key order the service documents; null for a blank name. */
export function createPayload(form: CreateForm, timezone = localTimeZone()): JsonObject | null {
  const name = form.name.trim();
  if (!name) return null;
  const payload: JsonObject = {
    name,
    access_type: form.access,
    gallery_mode: form.galleryMode,
    event_category: form.category,
    allow_participant_upload: form.allowGuestUploads,
    timezone,
  };
  if (form.date) payload.event_date = form.date;
  if (form.location.trim()) payload.location_name = form.location.trim();
  if (form.description.trim()) payload.description = form.description.trim();
  return payload;
}

export const NAME_REQUIRED = "Give the event a name.";
