// The activity feed's rules: its page size, how a page joins the feed, and how an entry's type
import { itemsOf, type ActivityEntry, type ActivityPage } from "../../api/answers";
export type { ActivityEntry };
// reads and is coloured.

export const ACTIVITY_PAGE_SIZE = 30;

/** "media.upload_complete" reads "Media upload complete". */
export function activityLabel(type: string | null | undefined): string {
  const words = (type ?? "").replace(/[_.]/g, " ").trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export type ActivityTone = "danger" | "ok" | "amber" | "moss" | "neutral";

// The first rule that matches wins: a failed download is a failure before it is a download.
const TONE_RULES: readonly [ActivityTone, readonly string[]][] = [
  ["danger", ["delete", "fail", "revoke"]],
  ["ok", ["upload", "complete", "create"]],
  ["amber", ["download", "search"]],
  ["moss", ["join", "invite"]],
];

export function activityTone(type: string | null | undefined): ActivityTone {
  const text = type ?? "";
  return TONE_RULES.find(([, words]) => words.some((w) => text.includes(w)))?.[0] ?? "neutral";
}

export interface Feed {
  entries: ActivityEntry[];
  nextOffset: number;
  hasMore: boolean;
}

export const EMPTY_FEED: Feed = { entries: [], nextOffset: 0, hasMore: false };

/** The `items` of an answer; a missing list is an empty page. */
export const entriesOf = (answer: ActivityPage): ActivityEntry[] => itemsOf(answer);

/** The feed after a page read at `offset`: a reset replaces it, a further page extends it. */
export function joinPage(feed: Feed, items: ActivityEntry[], offset: number, reset: boolean): Feed {
  return {
    entries: reset ? items : [...feed.entries, ...items],
    nextOffset: offset + items.length,
    // Only a full page says there may be more.
    hasMore: items.length === ACTIVITY_PAGE_SIZE,
  };
}
