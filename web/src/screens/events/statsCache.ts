// Counts of events for the whole page, shared by every card; a remounted card shows its last
// counts at once. It lives as long as the page.
import type { Counts } from "./rules";

const cache = new Map<string, Counts>();

export const cachedCounts = (eventId: string) => cache.get(eventId) ?? null;
export const storeCounts = (eventId: string, counts: Counts) => void cache.set(eventId, counts);
