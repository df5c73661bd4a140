// How the cloud-link dialog reads the service's import records and its refusals.
import { parseApiError, retryAfterText } from "../../api/errors";
import { formatRelativeTime } from "../../api/format";
import type { LinkImport } from "../../api/answers";
export type { LinkImport };

/** The status of the import being followed is read again this long after each answer. */
export const IMPORT_POLL_MS = 3000;

const present = <T>(v: T | null | undefined): v is T => v !== undefined && v !== null;

/** The import's identity: `id`, else `import_id`; 0 when the record has neither. */
export const importIdOf = (record: LinkImport | null | undefined): number =>
  record?.id ?? record?.import_id ?? 0;

export const isActiveStatus = (status: string | null | undefined) => status === "queued" || status === "running";
export const isFinalStatus = (status: string | null | undefined) =>
  status === "complete" || status === "failed" || status === "cancelled";

const PROVIDERS: Record<string, string> = {
  google_drive_link: "Google Drive",
  dropbox_link: "Dropbox",
  onedrive_link: "OneDrive",
  google_photos_link: "Google Photos",
};

export function providerLabel(provider: string | null | undefined): string {
  if (!provider) return "Cloud";
  if (Object.hasOwn(PROVIDERS, provider)) return PROVIDERS[provider];
  const words = provider.replace(/_link$/, "").replaceAll("_", " ");
  return words || "Cloud";
}

export type ImportTone = "ok" | "danger" | "info" | "amber" | "neutral";

export function importStatusTone(status: string | null | undefined): ImportTone {
  switch (status) {
    case "complete":
      return "ok";
    case "failed":
      return "danger";
    case "running":
      return "info";
    case "queued":
      return "amber";
    default:
      return "neutral";
  }
}

/** "12 imported · 2 failed · of 40", or "… · listing…" while the folder is still being read. */
export function importProgressText(record: LinkImport): string {
  const parts: string[] = [];
  if (present(record.total_imported)) parts.push(`${record.total_imported} imported`);
  if (present(record.total_failed) && record.total_failed !== 0) parts.push(`${record.total_failed} failed`);
  if (isActiveStatus(record.status) && !present(record.total_expected)) parts.push("listing…");
  else if (present(record.total_expected)) parts.push(`of ${record.total_expected}`);
  return parts.join(" · ");
}

/** A history row's meta line: progress, age, and whether the folder stays synced. */
export function importMetaText(record: LinkImport, now = Date.now()): string {
  let meta = importProgressText(record) || "—";
  if (record.created_at) meta += ` · ${formatRelativeTime(record.created_at, now)}`;
  if (record.keep_synced === true) meta += " · synced";
  return meta;
}

export const NOT_SET_UP_TEXT = "This cloud source isn't set up yet. Try another provider, or ask your admin to enable it.";
export const UNKNOWN_PROVIDER_TEXT = "Paste a share link from Google Drive, Dropbox, or OneDrive.";
export const INVALID_LINK_TEXT =
  "That doesn't look like a valid share link. Make sure it's set to “anyone with the link”.";
export const ALREADY_RUNNING_TEXT = "That folder is already being imported.";
export const QUEUE_BUSY_TEXT = "The import queue is busy right now. Please try again in a moment.";
export const START_FAILED_TEXT = "Couldn't start the import. Please try again.";

/** The sentence for a refused start, from the service's status and code. */
export function importErrorText(failure: unknown): string {
  const info = parseApiError(failure);
  const code = info.code ?? "";
  if (info.status === 503 || code.endsWith("_not_configured")) return NOT_SET_UP_TEXT;
  if (code === "unknown_provider") return UNKNOWN_PROVIDER_TEXT;
  if (code === "invalid_share_url") return info.message || INVALID_LINK_TEXT;
  if (code === "already_running") return ALREADY_RUNNING_TEXT;
  if (code === "queue_unavailable") return QUEUE_BUSY_TEXT;
  if (info.status === 429) return `Too many imports — try again ${retryAfterText(info.retryAfterSeconds)}.`;
  return info.message || START_FAILED_TEXT;
}
