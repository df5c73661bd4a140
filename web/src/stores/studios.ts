// The studios a user works for, and which one they act for.
import type { ManagedPage } from "../api/types";

export const studioId = (page: ManagedPage) => String(page.photographer_id);

export function studioLabel(page: ManagedPage): string {
  const studio = page.studio_name?.trim();
  if (studio) return studio;
  const owner = page.owner_name?.trim();
  if (owner) return owner;
  return `Studio #${page.photographer_id}`;
}

/**
 * The studio to act for: the stored choice while it is still one of the studios, else the
 * user themself (null) when they are a photographer, else the first studio.
 */
export function chooseActing(pages: readonly ManagedPage[], isPhotographer: boolean, stored: string): string | null {
  if (pages.length === 0) return null;
  if (stored && pages.some((p) => studioId(p) === stored)) return stored;
  return isPhotographer ? null : studioId(pages[0]);
}

/** The `items` of a `managed_pages` answer; anything else is no studio at all. */
export function pagesOf(answer: unknown): ManagedPage[] {
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as ManagedPage[]) : [];
}
