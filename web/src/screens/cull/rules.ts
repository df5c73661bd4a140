// The cull view's rules, free of React: what kind each shot is, the review order (weakest
// first, near-duplicate bursts together), verdicts, the tally, the strip's window and the
// gallery load with its ceiling.
import type { ChipTone } from "../../kit";
import type { MediaItem } from "../../media";

export type Verdict = "keep" | "reject";
export type CullKind = "keeper" | "near-dup" | "scored" | "unscored";
export type CullDraft = ReadonlyMap<number, Verdict>;

export interface CullItem {
  media: MediaItem;
  score: number | null;
  clusterId: number | null;
  isBest: boolean;
  kind: CullKind;
  locked: boolean;
  defaultVerdict: Verdict;
}

export const CULL_PAGE_SIZE = 200;
export const CULL_OFFSET_CEILING = 5000;
export const CULL_THUMB_SIZE = 56;
export const CULL_THUMB_GAP = 6;
export const CULL_THUMB_PITCH = 62;
export const CULL_STRIP_OVERSCAN = 12;
/** Width the strip is assumed to have until it is measured. */
export const CULL_STRIP_DEFAULT_WIDTH = 900;

export const CULL_KIND_LABELS: Record<CullKind, string> = {
  keeper: "Suggested keeper",
  "near-dup": "Near-duplicate",
  scored: "Scored",
  unscored: "Unscored",
};

export const CULL_KIND_TONES: Record<CullKind, ChipTone> = {
  keeper: "ok",
  "near-dup": "warn",
  scored: "info",
  unscored: "neutral",
};

/** The service's cull fields, which the gallery record carries beside its display fields. */
interface CullFields {
  photo_quality_score?: unknown;
  ai_culling_cluster_id?: unknown;
  ai_culling_is_best?: unknown;
}

export function classifyCullItem(media: MediaItem): CullItem {
  const fields = media as MediaItem & CullFields;
  const raw = fields.photo_quality_score;
  const score = typeof raw === "number" && Number.isFinite(raw) ? raw : null;
  const cluster = fields.ai_culling_cluster_id;
  const clusterId = typeof cluster === "number" ? cluster : null;
  const isBest = fields.ai_culling_is_best === true;
  const kind: CullKind = score === null ? "unscored" : isBest ? "keeper" : clusterId !== null ? "near-dup" : "scored";
  const locked = kind === "unscored" || kind === "keeper";
  return { media, score, clusterId, isBest, kind, locked, defaultVerdict: kind === "near-dup" ? "reject" : "keep" };
}

/**
 * Scored shots of one burst stay together, lowest score first; every other shot stands alone.
 * Groups go by their lowest score, unscored ones last in list order (the sort is stable).
 */
export function orderCullItems(items: readonly CullItem[]): { ordered: CullItem[]; scoredCount: number } {
  const clusters = new Map<number, CullItem[]>();
  const groups: CullItem[][] = [];
  let scoredCount = 0;
  for (const item of items) {
    if (item.score !== null) scoredCount += 1;
    if (item.clusterId !== null && item.score !== null) {
      const members = clusters.get(item.clusterId);
      if (members) members.push(item);
      else clusters.set(item.clusterId, [item]);
    } else {
      groups.push([item]);
    }
  }
  const byScore = (a: CullItem, b: CullItem) => a.score! - b.score! || a.media.media_id - b.media.media_id;
  const clustered = [...clusters.values()].map((members) => members.sort(byScore));
  const all = [...clustered, ...groups];
  const key = (group: CullItem[]) =>
    group.reduce((low, item) => Math.min(low, item.score ?? Number.POSITIVE_INFINITY), Number.POSITIVE_INFINITY);
  const keyed = all.map((group) => ({ group, key: key(group) }));
  keyed.sort((a, b) => (a.key === b.key ? 0 : a.key < b.key ? -1 : 1));
  return { ordered: keyed.flatMap((k) => k.group), scoredCount };
}

export function effectiveVerdict(item: CullItem, draft: CullDraft): Verdict {
  if (item.locked) return "keep";
  return draft.get(item.media.media_id) ?? item.defaultVerdict;
}

export function tallyCull(ordered: readonly CullItem[], draft: CullDraft): { remove: number; keep: number; total: number } {
  const remove = ordered.filter((item) => effectiveVerdict(item, draft) === "reject").length;
  return { remove, keep: ordered.length - remove, total: ordered.length };
}

/** Why a locked shot cannot be rejected; null when it can. */
export function lockedReason(item: CullItem): string | null {
  if (item.kind === "unscored") return "The AI hasn't scored this shot — it can't be auto-rejected.";
  if (item.kind === "keeper") return "This is the AI's suggested keeper — it can't be rejected.";
  return null;
}

export function formatQualityScore(score: number | null): string {
  if (score === null) return "—";
  return String(Math.round(score <= 1 ? score * 100 : score));
}

/** The tooltip of a shot in the strip and the burst panel. */
export const cullTitle = (item: CullItem) => `${CULL_KIND_LABELS[item.kind]} · Q ${formatQualityScore(item.score)}`;

/** The strip's rendered thumbnails [start, end) for a scroll offset and width. */
export function stripWindow(scroll: number, width: number, total: number): { start: number; end: number } {
  const start = Math.max(0, Math.floor(scroll / CULL_THUMB_PITCH) - CULL_STRIP_OVERSCAN);
  const end = Math.min(total, Math.ceil((scroll + width) / CULL_THUMB_PITCH) + CULL_STRIP_OVERSCAN);
  return { start, end: Math.max(start, end) };
}

/** Width of a spacer standing for `count` thumbnails. */
export const stripSpacer = (count: number) => (count > 0 ? count * CULL_THUMB_PITCH - CULL_THUMB_GAP : 0);

/** Scroll offset that centres the thumbnail at `position`. */
export const stripCentre = (position: number, width: number) =>
  Math.max(0, position * CULL_THUMB_PITCH - width / 2 + CULL_THUMB_SIZE / 2);

export interface CullLoad {
  items: MediaItem[];
  truncated: boolean;
}

/**
 * Loads the gallery page after page, 200 at a time, up to the page at offset 5000; `onCount`
 * hears the running total. A gallery larger than that is marked truncated. A load that became
 * `stale` (a newer one started, or the view closed) asks for no further page.
 */
export async function loadCullGallery(
  fetchPage: (limit: number, offset: number) => Promise<MediaItem[]>,
  onCount: (count: number) => void,
  stale: () => boolean = () => false,
): Promise<CullLoad> {
  const items: MediaItem[] = [];
  let offset = 0;
  for (let page = 0; page < 200; page += 1) {
    if (page > 0 && stale()) break;
    if (offset > CULL_OFFSET_CEILING) return { items, truncated: true };
    const got = await fetchPage(CULL_PAGE_SIZE, offset);
    items.push(...got);
    offset += got.length;
    onCount(items.length);
    if (got.length < CULL_PAGE_SIZE) break;
  }
  return { items, truncated: false };
}

/** The draft as the session keeps it, read back defensively (it is typed loosely there). */
export function draftFrom(stored: unknown): Map<number, Verdict> {
  const draft = new Map<number, Verdict>();
  if (!(stored instanceof Map)) return draft;
  for (const [id, verdict] of stored as Map<unknown, unknown>) {
    if (typeof id === "number" && (verdict === "keep" || verdict === "reject")) draft.set(id, verdict);
  }
  return draft;
}
