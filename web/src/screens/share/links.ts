// The addresses guests use to find an event on the service's site.
import { SITE_BASE } from "../../api/site";

/** "/events/{eventId}", with the join code as "?code=" when there is one. The id goes in as it is. */
export function joinPath(eventId: string, joinCode?: string | null): string {
  const path = `/events/${eventId}`;
  return joinCode ? `${path}?code=${encodeURIComponent(joinCode)}` : path;
}

export const joinLink = (eventId: string, joinCode?: string | null) => `${SITE_BASE}${joinPath(eventId, joinCode)}`;

export const galleryLink = (eventId: string) => `${SITE_BASE}/events/${eventId}/gallery`;
