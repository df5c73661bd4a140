// Records exchanged with the native commands, with the snake_case keys the native side writes.

export interface SessionClaims {
  role: string;
  user_id: string;
}

export interface OtpChallenge {
  expires_in: number;
  resend_available_in: number;
}

export interface UserSummary {
  name: string;
  plan: string;
  total_events: number;
  total_photos: number;
  is_photographer: boolean;
}

export type MediaKind = "photo" | "video" | "raw";

export interface StagedFile {
  path: string;
  name: string;
  ext: string;
  size_bytes: number;
  media_type: MediaKind;
  /** The path's own bytes (Base64) when they are not valid UTF-8: `path` is then only shown, this is handed back. */
  path_bytes?: string;
}

export interface StagedRow extends StagedFile {
  is_duplicate: boolean;
  album_id?: number;
  album_name?: string;
}

export interface StagedList {
  files: StagedRow[];
  dropped: number;
  album_id?: number | null;
  album_name?: string | null;
}

export interface DupCheckFile {
  filename: string;
  size: number;
}

export interface ImportResult {
  batch_id: string;
  queued: number;
  /** Files the host could not queue (a full disk ...), and why the first of them was not. */
  not_queued: number;
  first_error: string | null;
}

export interface ImportDone {
  scanned: number;
  queued: number;
  not_queued: number;
  first_error: string | null;
}

export interface WatchInfo {
  path: string;
  canonical: string;
  event_id: string;
  event_name: string;
  album_id?: number;
  album_name?: string;
  picked_up: number;
  skipped: number;
  /** Subfolders the system refused to watch (its watch limit, a permission), with why. */
  unwatched_folders?: { path: string; reason: string }[];
  /** Files that held still without being whole; not taken until they are. */
  waiting?: number;
  /** Paths of the waiting files that have waited too long to still be in writing. */
  not_complete?: string[];
}

export interface LocalOriginal {
  media_id: number;
  path: string;
}

export type JobState = "pending" | "uploading" | "paused" | "failed" | "done";

export interface QueueJob {
  id: string;
  event_id: string;
  event_name: string;
  filename: string;
  state: JobState;
  pct: number;
  error: string | null;
  abs_path: string;
  ext: string;
  size_bytes: number;
  duplicate: boolean;
}

export interface QueueEventSummary {
  event_id: string;
  event_name: string;
  completed: number;
  failed: number;
  total: number;
}

/** The whole queue's counts and bytes, kept by the catalog so they cost the same at any size. */
export interface QueueTotals {
  total: number;
  /** Waiting: pending, paused and any other state that is not running, done or failed. */
  queued: number;
  uploading: number;
  done: number;
  failed: number;
  all_bytes: number;
  queued_bytes: number;
  done_bytes: number;
  /** Of the queued, those a pause holds: they wait for a Resume. */
  paused: number;
}

export interface UploadProgress {
  events: QueueEventSummary[];
  /** In a pushed progress: the running jobs only; read from the queue list: every job. */
  jobs: QueueJob[];
  in_flight: number;
  speed_mbps: number | null;
  /** The whole queue's figures; a progress read from a job list alone has none. */
  totals?: QueueTotals;
  /** The user's pause is on: nothing new starts until a Resume (the program's own switch). */
  paused?: boolean;
  /** MiB per second sent over the last seconds of sending; the link's rate, all uploads together. */
  rate_mbps?: number | null;
}

export interface EventSummary {
  id: string;
  name: string;
  date?: string;
  cover_url?: string;
  is_uploadable: boolean;
}

export interface MediaBatchResult {
  requested: number;
  processed: number;
  chunks: number;
}

export interface DownloadItem {
  media_id: number;
  url: string;
  filename: string;
}

export interface DownloadSummary {
  saved: number;
  failed: number;
  dir: string;
}

export interface RawDownloadSummary {
  saved: number;
  skipped: number;
  failed: number;
  dir: string;
}

export interface SavedFile {
  saved_path: string;
  bytes: number;
}

export interface StorageUsage {
  photos: number;
  media: number;
  videos: number;
  events: number;
  used_bytes: number | null;
  total_bytes: number | null;
}

export interface PublicSettings {
  default_event_cover_url: string | null;
  default_event_cover_focal_x: number;
  default_event_cover_focal_y: number;
  gallery_zip_export_enabled: boolean;
  browse_by_person_enabled: boolean;
  plugin_tokens_enabled: boolean;
  ai_cull_enabled: boolean;
  cloud_sync_enabled: boolean;
  team_chat_enabled: boolean;
}

/** Totals of an event as its stats answer carries them; see `mediaCounts`. */
export interface EventStatsCounts {
  total_photos?: number;
  total_videos?: number;
  total_media?: number;
}

/** A JSON object as the service sends or takes it (event and album payloads, gallery themes). */
export type JsonObject = Record<string, unknown>;

/** A studio the signed-in user works for (an element of the `managed_pages` answer). */
export interface ManagedPage {
  photographer_id: number;
  studio_name?: string | null;
  owner_name?: string | null;
}

export interface ManagedPagesAnswer {
  items?: ManagedPage[];
}

/** The credentials of a camera session as the service issues them. */
export interface CameraSession {
  session_id: string;
  host: string;
  port: number;
  username: string;
  password: string;
  protocol: string;
  passive_port_range?: string;
  tls_fingerprint?: string;
  expires_at?: string;
}

export interface CameraSessionStatus {
  received_count: number;
  bytes_received: number;
  last_seen_at?: string;
}
