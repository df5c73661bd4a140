// The Event screen's rules: which tabs a user's rights show, the tab guard, the "Edit event"
// form's fields and update payload, and the file name a cover upload asks for.
import { formatCount, pluralS } from "../../api/format";
import type { JsonObject } from "../../api/types";
import type { CreateForm } from "../events/rules";
import type { EventDetail } from "./parts/contract";

export type TabRule = "always" | "manage" | "delete";

export interface EventTab {
  id: string;
  label: string;
  rule: TabRule;
}

/** The tabs in the order they stand; hidden ones are left out. */
export const EVENT_TABS: readonly EventTab[] = [
  { id: "photos", label: "Media", rule: "always" },
  { id: "albums", label: "Albums", rule: "always" },
  { id: "people", label: "People", rule: "always" },
  { id: "selections", label: "Selections", rule: "delete" },
  { id: "editors", label: "Crew", rule: "manage" },
  { id: "participants", label: "Guests", rule: "manage" },
  { id: "deleted", label: "Deleted", rule: "manage" },
  { id: "insights", label: "Insights", rule: "always" },
  { id: "cull", label: "Review & cull", rule: "manage" },
  { id: "design", label: "Design", rule: "manage" },
];

export const DEFAULT_TAB = "photos";

export type Rights = Pick<EventDetail, "can_manage" | "can_delete">;

/** Whether the user's rights show a tab; an id that is no tab counts as always shown. */
export function tabAllowed(id: string, rights: Rights | null | undefined): boolean {
  const rule = EVENT_TABS.find((t) => t.id === id)?.rule ?? "always";
  if (rule === "manage") return rights?.can_manage === true;
  if (rule === "delete") return rights?.can_delete === true;
  return true;
}

export const visibleTabs = (rights: Rights | null | undefined) => EVENT_TABS.filter((t) => tabAllowed(t.id, rights));

/** The active tab after the guard: a tab the rights hide falls back to Media once loading ends. */
export function guardedTab(active: string, rights: Rights | null | undefined, loading: boolean): string {
  return loading || tabAllowed(active, rights) ? active : DEFAULT_TAB;
}

export const screenTitle = (record: EventDetail | null, routeName: string) => record?.name || routeName || "Event";

export interface EditForm extends CreateForm {
  coverPreview: string | null;
}

/** The form's fields as they open from the record. */
export function formFromRecord(record: EventDetail): EditForm {
  return {
    name: record.name ?? "",
    category: record.event_category || "other",
    access: record.access_type === "public" ? "public" : "private",
    galleryMode: record.gallery_mode === "personal_only" ? "personal_only" : "full",
    date: (record.event_date ?? "").slice(0, 10),
    location: record.location_name ?? "",
    description: record.description ?? "",
    allowGuestUploads: record.allow_participant_upload === true,
    coverPreview: record.cover_image_url || null,
  };
}

/**
 * The `update_event` payload in the key order the service documents. Location and description
 * go even when empty, so clearing them clears them on the service; an empty date is left out.
 */
export function updatePayload(form: CreateForm): JsonObject {
  const payload: JsonObject = {
    name: form.name.trim(),
    access_type: form.access,
    gallery_mode: form.galleryMode,
    event_category: form.category,
    allow_participant_upload: form.allowGuestUploads,
    location_name: form.location.trim(),
    description: form.description.trim(),
  };
  if (form.date) payload.event_date = form.date;
  return payload;
}

/** The name a cover upload asks a URL for: the picked path's last segment on either separator. */
export function coverFileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || "cover.jpg";
}

/** The question before a delete; uploads still queued for the event are named, as they are lost. */
export const deleteQuestion = (name: string, unsent = 0) =>
  `Delete “${name}”? This removes the gallery, its photos, and all access. This can't be undone.` +
  (unsent > 0 ? ` ${formatCount(unsent)} queued upload${pluralS(unsent)} to it will not be sent.` : "");

export const COVER_FILTERS = [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "heic", "heif"] }];
