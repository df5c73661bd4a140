// What the Lightroom plugin screen reads of the service's plugin tokens and the acting studio.
import { formatDate, formatRelativeTime } from "../../api/format";
import type { ManagedPage } from "../../api/types";
import type { PluginToken, MintedToken } from "../../api/answers";
export type { PluginToken, MintedToken };

export const PLUGIN_ARCHIVE_PATH = "/downloads/Fennick-Lightroom-Plugin.zip";

/** The list answer is a plain list; anything else is no token at all. */
export const tokensOf = (answer: PluginToken[] | null): PluginToken[] => (Array.isArray(answer) ? answer : []);

/** "Created 7 Mar 2025 · used 2h ago", or "… · never used". */
export function tokenMetaText(token: PluginToken, now = Date.now()): string {
  const created = formatDate(token.created_at) || "—";
  const used = token.last_used_at ? `used ${formatRelativeTime(token.last_used_at, now)}` : "never used";
  return `Created ${created} · ${used}`;
}

/** The name of the studio whose tokens are managed. */
export function actingStudioName(studio: ManagedPage): string {
  return studio.studio_name?.trim() || studio.owner_name?.trim() || "this studio";
}

export interface LightroomAccess {
  /** Photographers and crew may use the plugin. */
  mayUse: boolean;
  /** Whose tokens: the photographer's own, or the studio acted for. */
  hasOwner: boolean;
}

export const lightroomAccess = (isPhotographer: boolean, isCrew: boolean, actingId: string | null): LightroomAccess => ({
  mayUse: isPhotographer || isCrew,
  hasOwner: isPhotographer || !!actingId,
});
