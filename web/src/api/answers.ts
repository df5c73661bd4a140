// The service's answers as the native commands pass them through, with the snake_case keys the
// service writes. Each command wrapper names its answer here once, so no two screens read one
// answer as two shapes. Fields are optional where the service may leave them out.
import type { EventStatsCounts, JsonObject } from "./types";

/** The `items` of a list answer; a missing or malformed list is an empty one. */
export const itemsOf = <T>(answer: { items?: T[] | null } | null | undefined): T[] =>
  Array.isArray(answer?.items) ? answer.items : [];

/** An answer the interface does not read: the command's success is all it needs. */
export type Acknowledgement = JsonObject | null;

/** The media record every list of the service reads. */
export interface MediaItem {
  media_id: number;
  thumbnail?: string | null;
  preview?: string | null;
  photo?: string | null;
  media_type?: string | null;
  original_filename?: string | null;
  width?: number | null;
  height?: number | null;
  file_size?: number | null;
  created_at?: string | null;
  has_raw?: boolean;
  raw_original_filename?: string | null;
}

/** One page of media: the list itself, or the list under `items`. */
export type MediaPage = MediaItem[] | { items?: MediaItem[] | null } | null;

/** One page of an album: its media under `media`. */
export type AlbumPage = { media?: MediaItem[] | null } | null;

// ---- events ----

export interface EventDetail {
  event_id: string;
  name?: string;
  event_date?: string;
  event_category?: string;
  access_type?: string;
  gallery_mode?: string;
  location_name?: string;
  description?: string;
  allow_participant_upload?: boolean;
  cover_image_url?: string;
  join_code?: string;
  can_manage?: boolean;
  can_delete?: boolean;
  can_upload?: boolean;
  gallery_theme?: JsonObject;
  [key: string]: unknown;
}

/** The stats of an event: media totals, faces, and the indexing and role figures of Insights. */
export type EventStats = EventStatsCounts &
  Record<string, unknown> & { unique_faces?: number; indexing_complete?: unknown; stats_role?: string };

export interface CreatedEvent {
  event_id: string;
  name: string;
}

export interface CoverUploadUrl {
  upload_url: string;
  cover_image_key: string;
}

// ---- albums ----

export interface AlbumSummary {
  id: number;
  name: string;
  cover_url?: string | null;
  media_count?: number;
}

export type AlbumList = { items?: AlbumSummary[] | null } | null;

/** What adding media to an album answers: the ids it took. */
export type AlbumAdded = { added?: number[] | null } | null;

// ---- people, selections, crew and guests ----

export interface PersonCluster {
  person_id: number;
  crop_url?: string | null;
  photo_count?: number;
}

export interface ClusterList {
  status?: string;
  people?: PersonCluster[];
}

export interface ClientSelection {
  attendee_id: number | string;
  name?: string;
  count?: number;
  items?: MediaItem[];
}

export interface ReceivedSelections {
  people?: number;
  selections?: ClientSelection[];
}

export interface EventMember {
  id: number;
  display_name?: string | null;
  email?: string | null;
  phone?: string | null;
  status?: string | null;
}

export interface MemberListAnswer {
  items?: EventMember[] | null;
}

/** What an invite answers: how the invite reached the person ("in_app", "email" ...). */
export type MemberInvite = { invite_delivery?: string | null } | null;

// ---- imports from a shared link ----

export interface LinkImport {
  id?: number;
  import_id?: number;
  provider?: string | null;
  status?: string | null;
  total_imported?: number | null;
  total_failed?: number | null;
  total_expected?: number | null;
  error_message?: string | null;
  created_at?: string | null;
  keep_synced?: boolean | null;
}

export type LinkImportList = { items?: LinkImport[] | null } | null;

// ---- account, plans, camera, plugin tokens, activity ----

/** The full profile: the studio's identity, verification and links, and its lifetime figures. */
export interface FullProfile {
  studio_name?: string | null;
  logo_url?: string | null;
  cover_photo_url?: string | null;
  approval_status?: string | null;
  kyc_status?: string | null;
  promotion_tier?: string | null;
  is_promoted?: boolean | null;
  city?: string | null;
  experience_years?: number | null;
  created_at?: string | null;
  bio?: string | null;
  specializations?: string[] | null;
  website?: string | null;
  instagram?: string | null;
  facebook?: string | null;
  youtube?: string | null;
  total_photos?: number | null;
  total_events?: number | null;
  total_bookings_completed?: number | null;
  total_reviews?: number | null;
}

export interface AccountPlan {
  storage_used_bytes?: number | null;
  storage_budget_bytes?: number | null;
  label?: string | null;
  tier?: string | null;
  active_event_limit?: number | null;
}

export type PlansMine = { account_plan?: AccountPlan | null } | null;

export interface PhotographerPackage {
  key: string;
  display_name?: string | null;
  badge?: string | null;
  tagline?: string | null;
  price_rupees?: number | null;
  duration_days?: number | null;
  perks?: string[] | null;
  sort_order?: number | null;
}

export type PackagesCatalog = { photographer_packages?: PhotographerPackage[] | null } | null;

export interface ProStatus {
  active?: boolean | null;
  display_name?: string | null;
  package_key?: string | null;
  expires_at?: string | null;
}

export type CameraAccess = { enabled?: boolean } | null;

export interface CameraModel {
  model_key: string;
  label: string;
  make: string;
  note?: string | null;
  selected_protocol: string;
  needs_accessory: boolean;
}

export type CameraModels = { models?: CameraModel[] } | null;

export interface PluginToken {
  id: number;
  label?: string | null;
  created_at?: string | null;
  last_used_at?: string | null;
  revoked?: boolean | null;
}

export interface MintedToken {
  token?: string | null;
}

export interface ActivityEntry {
  id?: number | string;
  type?: string | null;
  message?: string | null;
  created_at?: string | null;
  actor_role?: string | null;
}

export type ActivityPage = { items?: ActivityEntry[] | null } | null;

// ---- insights and exports ----

export interface EngagedPhoto {
  media_id: number;
  thumbnail_url?: string | null;
  count: number;
}

export interface Engagement {
  totals?: { engaged_photos?: number; downloads?: number; favorites?: number; selections?: number };
  top_downloaded?: EngagedPhoto[];
  top_favorited?: EngagedPhoto[];
  top_selected?: EngagedPhoto[];
}

export interface DownloadClient {
  user_id?: number | string | null;
  display_name: string;
  user_role?: string | null;
  download_count: number;
  distinct_media_count: number;
  last_download_at: string;
}

export interface DownloadActivity {
  total_clients?: number;
  total_downloads?: number;
  clients?: DownloadClient[];
}

export interface ExportZipJob {
  job_id?: number;
  status?: string;
  media_count?: number;
  skipped_count?: number;
  byte_size?: number;
  download_url?: string;
  error_message?: string;
}
