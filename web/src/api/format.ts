// Numbers, dates, sizes and speeds as the screens write them, and small tests on file names.
import type { EventStatsCounts } from "./types";

export function formatCount(value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "0";
  // Adding 0 turns a rounded -0 into 0, which would otherwise print as "-0".
  return (Math.round(value) + 0).toLocaleString("en-US");
}

function parseDate(text: string | null | undefined): Date | null {
  if (!text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A date as "7 Mar 2025" in the local time zone; empty for nothing or an unreadable text. */
export function formatDate(text: string | null | undefined): string {
  const date = parseDate(text);
  if (!date) return "";
  return date.toLocaleDateString("en-GB", { day: "numeric", month: "short", year: "numeric" });
}

export function formatRelativeTime(text: string | null | undefined, now: number = Date.now()): string {
  const date = parseDate(text);
  if (!date) return "";
  const s = Math.round((now - date.getTime()) / 1000);
  if (s < 45) return "just now";
  if (s < 3600) return `${Math.round(s / 60)}m ago`;
  if (s < 86400) return `${Math.round(s / 3600)}h ago`;
  if (s < 604800) return `${Math.round(s / 86400)}d ago`;
  return formatDate(text);
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const written = value >= 100 || unit === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${written} ${BYTE_UNITS[unit]}`;
}

/** An upload speed in megabytes per second. */
export function formatSpeed(mbps: number | null | undefined): string {
  if (typeof mbps !== "number" || !Number.isFinite(mbps) || mbps <= 0) return "—";
  return `${mbps >= 10 ? mbps.toFixed(0) : mbps.toFixed(1)} MB/s`;
}

export function clampPercent(value: number): number {
  if (!Number.isFinite(value) || value < 0) return 0;
  return value > 100 ? 100 : value;
}

/** Photos, videos and total of an event's stats record, filling what the service left out. */
export function mediaCounts(stats: EventStatsCounts | null | undefined): { photos: number; videos: number; total: number } {
  const photos = stats?.total_photos ?? 0;
  let videos = 0;
  if (stats?.total_videos !== undefined && stats.total_videos !== null) videos = stats.total_videos;
  else if (typeof stats?.total_media === "number" && typeof stats.total_photos === "number") {
    videos = Math.max(0, stats.total_media - stats.total_photos);
  }
  const total = stats?.total_media ?? photos + videos;
  return { photos, videos, total };
}

const beforeQuery = (url: string) => url.split("?")[0].toLowerCase();

/** The web view cannot show HEIC or HEIF pictures. */
export function isBrowserViewable(url: string | null | undefined): boolean {
  if (!url) return false;
  const path = beforeQuery(url);
  return !(path.endsWith(".heic") || path.endsWith(".heif"));
}

export const IMAGE_EXTENSIONS = [".jpg", ".jpeg", ".png", ".gif", ".heic", ".heif", ".tif", ".tiff", ".bmp", ".webp"];

export function isImageFileName(name: string | null | undefined): boolean {
  if (!name) return false;
  const path = beforeQuery(name);
  return IMAGE_EXTENSIONS.some((ext) => path.endsWith(ext));
}

/** The plural "s" of a count in a text: none for exactly 1. */
export const pluralS = (n: number) => (n === 1 ? "" : "s");

/** A count with its noun: "1 photo", "1,204 photos". */
export const countNoun = (n: number, word: string) => `${formatCount(n)} ${word}${pluralS(n)}`;
