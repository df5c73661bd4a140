import { describe, expect, expectTypeOf, it } from "vitest";
import nativeList from "../../../config/commands.json";
import type { EventDetail, EventStats, FullProfile } from "../../src/api/answers";
import * as commands from "../../src/api/commands";
import source from "../../src/api/commands.ts?raw";
import { fake } from "./setup";

interface NativeCommand {
  name: string;
  args: string[];
  sync?: boolean;
}

const native: NativeCommand[] = nativeList;
const nativeByName = new Map(native.map((c) => [c.name, c]));

/** Commands the native side offers that no screen calls. */
const NOT_CALLED = ["content_show", "download_quota", "raw_original_url", "restore_media"];

const snake = (camel: string) => camel.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

const E = "ev-1";
const file = { path: "/c/a.jpg", name: "a.jpg", ext: "jpg", size_bytes: 3, media_type: "photo" };

// wrapper → [arguments it is called with, argument object the native side must receive]
const CALLS: Record<string, [unknown[], Record<string, unknown>]> = {
  contentNavigate: [["/login", { left: 0, top: 48 }], { path: "/login", left: 0, top: 48 }],
  contentHide: [[], {}],
  dragPreviewIcon: [[], {}],
  sessionInfo: [[], {}],
  signOut: [[], {}],
  googleDesktopAvailable: [[], {}],
  googleLogin: [[], {}],
  requestOtp: [["+1"], { phone: "+1" }],
  verifyOtp: [["+1", "123456"], { phone: "+1", otp: "123456" }],
  loginEmail: [["a@b.c", "pw"], { email: "a@b.c", password: "pw" }],
  signupEmail: [[{ email: "a@b.c", password: "pw" }], { fullName: null, email: "a@b.c", password: "pw", referralCode: null }],
  requestPasswordReset: [["a@b.c"], { email: "a@b.c" }],
  resetPassword: [["a@b.c", "1", "pw"], { email: "a@b.c", otp: "1", password: "pw" }],
  currentUser: [[], {}],
  stagePaths: [[["/c"]], { paths: ["/c"] }],
  importPaths: [[["/c"], E, "Wedding"], { paths: ["/c"], eventId: E, eventName: "Wedding", albumId: null, pathBytes: null }],
  checkDuplicates: [[E, [{ filename: "a.jpg", size: 3 }]], { eventId: E, files: [{ filename: "a.jpg", size: 3 }] }],
  startWatch: [
    ["/c", E, "Wedding"],
    { path: "/c", eventId: E, eventName: "Wedding", albumId: null, albumName: null },
  ],
  stagedList: [[E], { eventId: E }],
  stagedAdd: [
    [E, "Wedding", [file], 7, "Ceremony"],
    { eventId: E, eventName: "Wedding", files: [file], albumId: 7, albumName: "Ceremony" },
  ],
  stagedSetAlbum: [[E], { eventId: E, albumId: null, albumName: null }],
  stagedMarkDuplicates: [
    [E, [{ path: "/c/a.jpg" }, { path: "/c/caf\uFFFD.jpg", path_bytes: "L2MvY2Fm6C5qcGc=" }]],
    { eventId: E, dupPaths: ["/c/a.jpg"], dupPathBytes: ["L2MvY2Fm6C5qcGc="] },
  ],
  stagedRemove: [[E, { path: "/c/a.jpg" }], { eventId: E, absPath: "/c/a.jpg", pathBytes: null }],
  stagedClear: [[E], { eventId: E, onlyPaths: null, onlyPathBytes: null }],
  stopWatch: [["/c"], { canonical: "/c" }],
  stopAllWatches: [[], {}],
  listWatches: [[], {}],
  catalogNotice: [[], {}],
  localPreview: [["/c/a.jpg", 320], { path: "/c/a.jpg", maxEdge: 320 }],
  resolveLocalOriginals: [[[1, 2]], { mediaIds: [1, 2] }],
  uploadQueue: [[], {}],
  uploadQueueEvent: [[E], { eventId: E }],
  uploadSnapshot: [[], {}],
  clearCompleted: [[], { eventId: null }],
  pauseUploads: [[], {}],
  resumeUploads: [[], {}],
  retryFailed: [[], {}],
  retryJob: [["j1"], { jobId: "j1" }],
  removeJob: [["j1"], { jobId: "j1" }],
  listEvents: [[], {}],
  eventDetail: [[E], { eventId: E }],
  eventStats: [[E], { eventId: E }],
  createEvent: [[{ name: "x" }], { payload: { name: "x" } }],
  updateEvent: [[E, { name: "x" }], { eventId: E, payload: { name: "x" } }],
  deleteEvent: [[E], { eventId: E }],
  galleryList: [
    [E, 50, 0, { mediaType: "all" }],
    { eventId: E, limit: 50, offset: 0, mediaType: null, dateFrom: null, dateTo: null },
  ],
  deletedList: [[E, 50, 100], { eventId: E, limit: 50, offset: 100 }],
  batchRestore: [[E, [1]], { eventId: E, mediaIds: [1] }],
  batchDelete: [[E, [1]], { eventId: E, mediaIds: [1], cull: false }],
  clustersList: [[E], { eventId: E }],
  clusterPhotos: [[E, 4, 20, 0], { eventId: E, personId: 4, limit: 20, offset: 0 }],
  clustersRebuild: [[E], { eventId: E }],
  albumSelectionsReceived: [[E], { eventId: E }],
  coverFromMedia: [[E, 9], { eventId: E, mediaId: 9, focalX: null, focalY: null }],
  coverUploadUrl: [[E, "c.jpg"], { eventId: E, filename: "c.jpg" }],
  uploadCoverFile: [["https://s/u", "/c/c.jpg"], { uploadUrl: "https://s/u", filePath: "/c/c.jpg" }],
  editorsList: [[E], { eventId: E }],
  editorAdd: [[E, "a@b.c"], { eventId: E, email: "a@b.c", phone: null }],
  editorRemove: [[E, 3], { eventId: E, editorId: 3 }],
  participantsList: [[E], { eventId: E }],
  participantAdd: [[E, undefined, "+1"], { eventId: E, email: null, phone: "+1" }],
  participantRemove: [[E, 3], { eventId: E, participantId: 3 }],
  albumsList: [[E], { eventId: E }],
  albumCreate: [[E, " Party "], { eventId: E, name: " Party ", description: null }],
  albumDetail: [[E, 7, 20, 40], { eventId: E, albumId: 7, limit: 20, offset: 40 }],
  albumUpdate: [[E, 7, { name: "y" }], { eventId: E, albumId: 7, payload: { name: "y" } }],
  albumDelete: [[E, 7, true], { eventId: E, albumId: 7, deleteWithMedia: true }],
  albumAddMedia: [[E, 7, []], { eventId: E, albumId: 7, mediaIds: [] }],
  albumRemoveMedia: [[E, 7, 9], { eventId: E, albumId: 7, mediaId: 9 }],
  setGalleryTheme: [[E, null], { eventId: E, theme: null }],
  importFromLink: [[E, "https://l"], { eventId: E, url: "https://l" }],
  importsList: [[E], { eventId: E }],
  importStatus: [[E, 5], { eventId: E, importId: 5 }],
  importCancel: [[E, 5], { eventId: E, importId: 5 }],
  storageUsage: [[], {}],
  systemSettings: [[], {}],
  plansMine: [[], {}],
  managedPages: [[], {}],
  cameraAccess: [[], {}],
  cameraModels: [[], {}],
  cameraSessionCreate: [[E], { eventId: E, modelKey: null, protocolPref: null, targetAlbumId: null }],
  cameraRootCertSave: [["/d"], { destDir: "/d" }],
  cameraSessionStatus: [[E, "s1"], { eventId: E, sessionId: "s1" }],
  cameraSessionRevoke: [[E, "s1"], { eventId: E, sessionId: "s1" }],
  pluginTokensList: [[null], { actingPhotographerId: null }],
  pluginTokenCreate: [["Laptop", "p9"], { label: "Laptop", actingPhotographerId: "p9" }],
  pluginTokenRevoke: [[12, null], { id: 12, actingPhotographerId: null }],
  activityList: [[30, 0], { eventId: null, limit: 30, offset: 0 }],
  packagesCatalog: [["photographer"], { roleScope: "photographer" }],
  proStatus: [[], {}],
  profileFull: [[], {}],
  downloadSelected: [
    [E, "/d", [{ media_id: 1, url: "https://x", filename: "a.jpg" }]],
    { eventId: E, destDir: "/d", items: [{ media_id: 1, url: "https://x", filename: "a.jpg" }] },
  ],
  downloadRawSelected: [[E, "/d", [1]], { eventId: E, destDir: "/d", mediaIds: [1] }],
  downloadActivity: [
    [E],
    { eventId: E, anonymize: false, sort: "count", includeStaff: false, limit: 100, offset: 0 },
  ],
  eventEngagement: [[E], { eventId: E, top: 12 }],
  exportZipStart: [[E, [], "web"], { eventId: E, mediaIds: [], size: "web" }],
  exportZipStatus: [[E, 2], { eventId: E, jobId: 2 }],
  downloadUrlTo: [["https://z", "/d", "g.zip"], { url: "https://z", destDir: "/d", filename: "g.zip" }],
};

const wrappers = Object.entries(commands).filter(([, v]) => typeof v === "function") as Array<
  [string, (...args: unknown[]) => Promise<unknown>]
>;

describe("command wrappers", () => {
  it("cover every native command the interface calls, and only those", () => {
    expect(native).toHaveLength(102);
    expect(native.filter((c) => c.sync).map((c) => c.name).sort()).toEqual(["drag_preview_icon"]);
    expect(wrappers.map(([name]) => name).sort()).toEqual(Object.keys(CALLS).sort());
    const called = wrappers.map(([name]) => snake(name));
    expect([...called, ...NOT_CALLED].sort()).toEqual(native.map((c) => c.name).sort());
  });

  it.each(wrappers)("%s sends its native name and keys in decoding order", async (name, wrapper) => {
    const [callArgs, expected] = CALLS[name];
    fake.reply(snake(name), null);
    await wrapper(...callArgs);
    const [call] = fake.calls;
    expect(call.cmd).toBe(snake(name));
    expect(Object.keys(call.args)).toEqual(nativeByName.get(call.cmd)?.args);
    expect(call.args).toEqual(expected);
  });

  it("keeps what the caller chose over the defaults", async () => {
    fake.reply("download_activity", null);
    fake.reply("gallery_list", null);
    fake.reply("content_navigate", null);
    await commands.downloadActivity(E, { anonymize: true, sort: "last", includeStaff: true, limit: 25, offset: 50 });
    await commands.galleryList(E, 10, 0, { mediaType: "video", dateFrom: "2025-01-01" });
    await commands.contentNavigate("/account");
    expect(fake.calls.map((c) => c.args)).toEqual([
      { eventId: E, anonymize: true, sort: "last", includeStaff: true, limit: 25, offset: 50 },
      { eventId: E, limit: 10, offset: 0, mediaType: "video", dateFrom: "2025-01-01", dateTo: null },
      { path: "/account" },
    ]);
  });

  it("declare each result once, beside the command: no wrapper leaves its result type to the caller", () => {
    const wrappersText = source.split(/\n(?=export )/).filter((part) => /^export const \w+ = [<(]/.test(part));
    expect(wrappersText).toHaveLength(wrappers.length);
    expect(wrappersText.filter((part) => /^export const \w+ = </.test(part) || !/invoke<[^T]/.test(part))).toEqual([]);
    expectTypeOf(commands.eventDetail).returns.resolves.toEqualTypeOf<EventDetail>();
    expectTypeOf(commands.eventStats).returns.resolves.toEqualTypeOf<EventStats | null>();
    expectTypeOf(commands.profileFull).returns.resolves.toEqualTypeOf<FullProfile | null>();
  });
});
