// One wrapper per native command: its name, its argument keys in the order the native side
// decodes them, and the defaults the screens rely on. Wrappers keep no state and add no
// failure handling: a failed command rejects with the native error text.
//
// Each wrapper is the camelCase form of its command name; config/commands.json lists the
// native side's commands and the test suite holds both sides to it.
import { invoke } from "../native";
import { splitPaths, type NamedPath } from "./paths";
import type {
  Acknowledgement,
  ActivityPage,
  AlbumAdded,
  AlbumList,
  AlbumPage,
  AlbumSummary,
  CameraAccess,
  CameraModels,
  ClusterList,
  CoverUploadUrl,
  CreatedEvent,
  DownloadActivity,
  Engagement,
  EventDetail,
  EventStats,
  ExportZipJob,
  FullProfile,
  LinkImport,
  LinkImportList,
  MediaPage,
  MemberInvite,
  MemberListAnswer,
  MintedToken,
  PackagesCatalog,
  PlansMine,
  PluginToken,
  ProStatus,
  ReceivedSelections,
} from "./answers";
import type {
  CameraSession,
  CameraSessionStatus,
  DownloadItem,
  DownloadSummary,
  DupCheckFile,
  EventSummary,
  ImportResult,
  JsonObject,
  LocalOriginal,
  ManagedPagesAnswer,
  MediaBatchResult,
  OtpChallenge,
  PublicSettings,
  QueueJob,
  RawDownloadSummary,
  SavedFile,
  SessionClaims,
  StagedFile,
  StagedList,
  StorageUsage,
  UploadProgress,
  UserSummary,
  WatchInfo,
} from "./types";

type Id = number;

// ---- application shell ----
export const contentNavigate = (path: string, opts: { left?: number; top?: number } = {}) =>
  invoke<null>("content_navigate", { path, left: opts.left, top: opts.top });
export const contentHide = () => invoke<null>("content_hide");
export const dragPreviewIcon = () => invoke<string>("drag_preview_icon");

// ---- sign-in and account access ----
export const sessionInfo = () => invoke<SessionClaims | null>("session_info");
export const signOut = () => invoke<null>("sign_out");
export const googleDesktopAvailable = () => invoke<boolean>("google_desktop_available");
export const googleLogin = () => invoke<SessionClaims>("google_login");
export const requestOtp = (phone: string) => invoke<OtpChallenge>("request_otp", { phone });
export const verifyOtp = (phone: string, otp: string) => invoke<SessionClaims>("verify_otp", { phone, otp });
export const loginEmail = (email: string, password: string) =>
  invoke<SessionClaims>("login_email", { email, password });
export interface SignupForm {
  fullName?: string | null;
  email: string;
  password: string;
  referralCode?: string | null;
}
export const signupEmail = (form: SignupForm) =>
  invoke<SessionClaims>("signup_email", {
    fullName: form.fullName ?? null,
    email: form.email,
    password: form.password,
    referralCode: form.referralCode ?? null,
  });
export const requestPasswordReset = (email: string) => invoke<OtpChallenge>("request_password_reset", { email });
export const resetPassword = (email: string, otp: string, password: string) =>
  invoke<null>("reset_password", { email, otp, password });
export const currentUser = () => invoke<UserSummary>("current_user");

// ---- import, staging and local media ----
export const stagePaths = (paths: string[]) => invoke<StagedFile[]>("stage_paths", { paths });
export const importPaths = (paths: string[], eventId: string, eventName: string, albumId?: Id | null, pathBytes: string[] = []) =>
  invoke<ImportResult>("import_paths", {
    paths,
    eventId,
    eventName,
    albumId: albumId ?? null,
    pathBytes: pathBytes.length > 0 ? pathBytes : null,
  });
export const checkDuplicates = (eventId: string, files: DupCheckFile[]) =>
  invoke<DupCheckFile[]>("check_duplicates", { eventId, files });
export const startWatch = (
  path: string,
  eventId: string,
  eventName: string,
  albumId?: Id | null,
  albumName?: string | null,
) => invoke<WatchInfo>("start_watch", { path, eventId, eventName, albumId: albumId ?? null, albumName: albumName ?? null });
export const stagedList = (eventId: string) => invoke<StagedList>("staged_list", { eventId });
export const stagedAdd = (
  eventId: string,
  eventName: string,
  files: StagedFile[],
  albumId?: Id | null,
  albumName?: string | null,
) => invoke<null>("staged_add", { eventId, eventName, files, albumId: albumId ?? null, albumName: albumName ?? null });
export const stagedSetAlbum = (eventId: string, albumId?: Id | null, albumName?: string | null) =>
  invoke<null>("staged_set_album", { eventId, albumId: albumId ?? null, albumName: albumName ?? null });
/** Staged rows are named by their paths' bytes, so two names that show alike stay two rows. */
export const stagedMarkDuplicates = (eventId: string, files: readonly NamedPath[]) => {
  const { paths, pathBytes } = splitPaths(files);
  return invoke<null>("staged_mark_duplicates", { eventId, dupPaths: paths, dupPathBytes: pathBytes });
};
export const stagedRemove = (eventId: string, file: NamedPath) =>
  invoke<null>("staged_remove", { eventId, absPath: file.path, pathBytes: file.path_bytes ?? null });
/** Clears the whole staging list of the event. */
export const stagedClear = (eventId: string) => invoke<null>("staged_clear", { eventId, onlyPaths: null, onlyPathBytes: null });
export const stopWatch = (canonical: string) => invoke<null>("stop_watch", { canonical });
export const stopAllWatches = () => invoke<null>("stop_all_watches");
export const listWatches = () => invoke<WatchInfo[]>("list_watches");
/** Null, or where an unusable catalog found at start was kept and why (the queue started empty). */
export const catalogNotice = () => invoke<{ kept_as: string; reason: string } | null>("catalog_notice");
export const localPreview = (path: string, maxEdge: number) => invoke<string>("local_preview", { path, maxEdge });
export const resolveLocalOriginals = (mediaIds: Id[]) =>
  invoke<LocalOriginal[]>("resolve_local_originals", { mediaIds });

// ---- upload queue ----
export const uploadQueue = () => invoke<QueueJob[]>("upload_queue");
export const uploadQueueEvent = (eventId: string) => invoke<QueueJob[]>("upload_queue_event", { eventId });
/** The queue's figures as a progress event would carry them now, the pause included. */
export const uploadSnapshot = () => invoke<UploadProgress>("upload_snapshot");
/** Archives the finished jobs of every event. */
export const clearCompleted = () => invoke<null>("clear_completed", { eventId: null });
export const pauseUploads = () => invoke<null>("pause_uploads");
export const resumeUploads = () => invoke<null>("resume_uploads");
export const retryFailed = () => invoke<null>("retry_failed");
export const retryJob = (jobId: string) => invoke<null>("retry_job", { jobId });
export const removeJob = (jobId: string) => invoke<null>("remove_job", { jobId });

// ---- events, galleries and albums ----
export const listEvents = () => invoke<EventSummary[]>("list_events");
export const eventDetail = (eventId: string) => invoke<EventDetail>("event_detail", { eventId });
export const eventStats = (eventId: string) => invoke<EventStats | null>("event_stats", { eventId });
export const createEvent = (payload: JsonObject) => invoke<CreatedEvent>("create_event", { payload });
export const updateEvent = (eventId: string, payload: JsonObject) =>
  invoke<Partial<EventDetail> | null>("update_event", { eventId, payload });
export const deleteEvent = (eventId: string) => invoke<Acknowledgement>("delete_event", { eventId });
export interface GalleryFilter {
  /** "all" (or nothing) asks for every kind. */
  mediaType?: string | null;
  dateFrom?: string | null;
  dateTo?: string | null;
}
export const galleryList = (eventId: string, limit: number, offset: number, filter: GalleryFilter = {}) =>
  invoke<MediaPage>("gallery_list", {
    eventId,
    limit,
    offset,
    mediaType: filter.mediaType && filter.mediaType !== "all" ? filter.mediaType : null,
    dateFrom: filter.dateFrom ?? null,
    dateTo: filter.dateTo ?? null,
  });
export const deletedList = (eventId: string, limit: number, offset: number) =>
  invoke<MediaPage>("deleted_list", { eventId, limit, offset });
export const batchRestore = (eventId: string, mediaIds: Id[]) =>
  invoke<MediaBatchResult>("batch_restore", { eventId, mediaIds });
export const batchDelete = (eventId: string, mediaIds: Id[], cull = false) =>
  invoke<MediaBatchResult>("batch_delete", { eventId, mediaIds, cull });
export const clustersList = (eventId: string) => invoke<ClusterList | null>("clusters_list", { eventId });
export const clusterPhotos = (eventId: string, personId: Id, limit: number, offset: number) =>
  invoke<MediaPage>("cluster_photos", { eventId, personId, limit, offset });
export const clustersRebuild = (eventId: string) => invoke<Acknowledgement>("clusters_rebuild", { eventId });
export const albumSelectionsReceived = (eventId: string) =>
  invoke<ReceivedSelections | null>("album_selections_received", { eventId });
/** Makes the medium the event's cover at the service's own focal point. */
export const coverFromMedia = (eventId: string, mediaId: Id) =>
  invoke<Acknowledgement>("cover_from_media", { eventId, mediaId, focalX: null, focalY: null });
export const coverUploadUrl = (eventId: string, filename: string) =>
  invoke<CoverUploadUrl>("cover_upload_url", { eventId, filename });
export const uploadCoverFile = (uploadUrl: string, filePath: string) =>
  invoke<{ uploaded: boolean }>("upload_cover_file", { uploadUrl, filePath });
export const editorsList = (eventId: string) => invoke<MemberListAnswer | null>("editors_list", { eventId });
export const editorAdd = (eventId: string, email?: string | null, phone?: string | null) =>
  invoke<MemberInvite>("editor_add", { eventId, email: email ?? null, phone: phone ?? null });
export const editorRemove = (eventId: string, editorId: Id) =>
  invoke<Acknowledgement>("editor_remove", { eventId, editorId });
export const participantsList = (eventId: string) => invoke<MemberListAnswer | null>("participants_list", { eventId });
export const participantAdd = (eventId: string, email?: string | null, phone?: string | null) =>
  invoke<MemberInvite>("participant_add", { eventId, email: email ?? null, phone: phone ?? null });
export const participantRemove = (eventId: string, participantId: Id) =>
  invoke<Acknowledgement>("participant_remove", { eventId, participantId });
export const albumsList = (eventId: string) => invoke<AlbumList>("albums_list", { eventId });
export const albumCreate = (eventId: string, name: string) =>
  invoke<AlbumSummary>("album_create", { eventId, name, description: null });
export const albumDetail = (eventId: string, albumId: Id, limit: number, offset: number) =>
  invoke<AlbumPage>("album_detail", { eventId, albumId, limit, offset });
export const albumUpdate = (eventId: string, albumId: Id, payload: JsonObject) =>
  invoke<Acknowledgement>("album_update", { eventId, albumId, payload });
export const albumDelete = (eventId: string, albumId: Id, deleteWithMedia: boolean) =>
  invoke<Acknowledgement>("album_delete", { eventId, albumId, deleteWithMedia });
export const albumAddMedia = (eventId: string, albumId: Id, mediaIds: Id[]) =>
  invoke<AlbumAdded>("album_add_media", { eventId, albumId, mediaIds });
export const albumRemoveMedia = (eventId: string, albumId: Id, mediaId: Id) =>
  invoke<Acknowledgement>("album_remove_media", { eventId, albumId, mediaId });
export const setGalleryTheme = (eventId: string, theme: JsonObject | null) =>
  invoke<Acknowledgement>("set_gallery_theme", { eventId, theme });
export const importFromLink = (eventId: string, url: string) =>
  invoke<LinkImport>("import_from_link", { eventId, url });
export const importsList = (eventId: string) => invoke<LinkImportList>("imports_list", { eventId });
export const importStatus = (eventId: string, importId: Id) =>
  invoke<LinkImport>("import_status", { eventId, importId });
export const importCancel = (eventId: string, importId: Id) =>
  invoke<LinkImport>("import_cancel", { eventId, importId });

// ---- account services, camera sessions, downloads and exports ----
export const storageUsage = () => invoke<StorageUsage>("storage_usage");
export const systemSettings = () => invoke<PublicSettings>("system_settings");
export const plansMine = () => invoke<PlansMine>("plans_mine");
export const managedPages = () => invoke<ManagedPagesAnswer>("managed_pages");
export const cameraAccess = () => invoke<CameraAccess>("camera_access");
export const cameraModels = () => invoke<CameraModels>("camera_models");
export const cameraSessionCreate = (
  eventId: string,
  modelKey?: string | null,
  protocolPref?: string | null,
  targetAlbumId?: Id | null,
) =>
  invoke<CameraSession>("camera_session_create", {
    eventId,
    modelKey: modelKey ?? null,
    protocolPref: protocolPref ?? null,
    targetAlbumId: targetAlbumId ?? null,
  });
export const cameraRootCertSave = (destDir: string) => invoke<SavedFile>("camera_root_cert_save", { destDir });
export const cameraSessionStatus = (eventId: string, sessionId: string) =>
  invoke<CameraSessionStatus>("camera_session_status", { eventId, sessionId });
export const cameraSessionRevoke = (eventId: string, sessionId: string) =>
  invoke<Acknowledgement>("camera_session_revoke", { eventId, sessionId });
export const pluginTokensList = (actingPhotographerId: string | null) =>
  invoke<PluginToken[] | null>("plugin_tokens_list", { actingPhotographerId });
export const pluginTokenCreate = (label: string, actingPhotographerId: string | null) =>
  invoke<MintedToken>("plugin_token_create", { label, actingPhotographerId });
export const pluginTokenRevoke = (id: Id, actingPhotographerId: string | null) =>
  invoke<Acknowledgement>("plugin_token_revoke", { id, actingPhotographerId });
/** Activity of every event, newest first, one page. */
export const activityList = (limit: number, offset: number) =>
  invoke<ActivityPage>("activity_list", { eventId: null, limit, offset });
export const packagesCatalog = (roleScope: string) => invoke<PackagesCatalog>("packages_catalog", { roleScope });
export const proStatus = () => invoke<ProStatus | null>("pro_status");
export const profileFull = () => invoke<FullProfile | null>("profile_full");
export const downloadSelected = (eventId: string, destDir: string, items: DownloadItem[]) =>
  invoke<DownloadSummary>("download_selected", { eventId, destDir, items });
export const downloadRawSelected = (eventId: string, destDir: string, mediaIds: Id[]) =>
  invoke<RawDownloadSummary>("download_raw_selected", { eventId, destDir, mediaIds });

/** The page size asked for when a caller names none: the native side needs one. */
export const DOWNLOAD_ACTIVITY_LIMIT = 100;
export interface DownloadActivityOptions {
  anonymize?: boolean;
  sort?: string;
  includeStaff?: boolean;
  limit?: number;
  offset?: number;
}
export const downloadActivity = (eventId: string, opts: DownloadActivityOptions = {}) =>
  invoke<DownloadActivity | null>("download_activity", {
    eventId,
    anonymize: opts.anonymize ?? false,
    sort: opts.sort ?? "count",
    includeStaff: opts.includeStaff ?? false,
    limit: opts.limit ?? DOWNLOAD_ACTIVITY_LIMIT,
    offset: opts.offset ?? 0,
  });
export const eventEngagement = (eventId: string, top = 12) =>
  invoke<Engagement | null>("event_engagement", { eventId, top });
export const exportZipStart = (eventId: string, mediaIds: Id[], size: string) =>
  invoke<ExportZipJob>("export_zip_start", { eventId, mediaIds, size });
export const exportZipStatus = (eventId: string, jobId: Id) =>
  invoke<ExportZipJob>("export_zip_status", { eventId, jobId });
export const downloadUrlTo = (url: string, destDir: string, filename: string) =>
  invoke<SavedFile>("download_url_to", { url, destDir, filename });
