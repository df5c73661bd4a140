import { describe, expect, it } from "vitest";
import type { ManagedPage, QueueJob } from "../../src/api/types";
import { initialsOf, NAV_ITEMS, navItemVisible, screenTitle, sidebarItemFor } from "../../src/nav/routes";
import { countResumable, coverFromSettings, DEFAULT_COVER, resumeToastText, staleClears } from "../../src/stores/rules";
import { chooseActing, pagesOf, studioLabel } from "../../src/stores/studios";
import { fillUploadHandoff, takeUploadHandoff } from "../../src/nav/uploadHandoff";

const studio = (id: number, studio_name?: string, owner_name?: string): ManagedPage => ({ photographer_id: id, studio_name, owner_name });

describe("shell rules", () => {
  it.each([
    ["  anna   maria  lopez ", "AM"],
    ["Anna", "AN"],
    ["a", "A"],
    ["   ", "FK"],
    [null, "FK"],
  ])("initials of %j are %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it("titles a route by its item, else by its name with a capital", () => {
    expect([screenTitle("pro"), screenTitle("camera"), screenTitle("gallery"), screenTitle("")]).toEqual([
      "Pro Plans",
      "Camera Connect",
      "Gallery",
      "",
    ]);
    expect([sidebarItemFor({ name: "event", eventId: "e" }), sidebarItemFor({ name: "upload" })]).toEqual(["events", "upload"]);
  });

  // [viewer, ids shown beyond the everyone items]
  it.each([
    [{ isPhotographer: true, isCrew: false, isUploader: false }, ["camera", "lightroom", "pro"]],
    [{ isPhotographer: false, isCrew: true, isUploader: false }, ["camera", "lightroom"]],
    [{ isPhotographer: false, isCrew: false, isUploader: true }, ["camera"]],
    [{ isPhotographer: false, isCrew: false, isUploader: false }, []],
  ])("shows the limited items to %j", (viewer, extra) => {
    const shown = NAV_ITEMS.filter((i) => navItemVisible(i, viewer)).map((i) => i.id);
    expect(shown.filter((id) => !["dashboard", "events", "upload", "activity", "storage", "settings", "account"].includes(id))).toEqual(extra);
  });

  it("labels studios by studio name, owner name, then number", () => {
    expect([studioLabel(studio(1, " North ", "Ann")), studioLabel(studio(2, "  ", " Ann ")), studioLabel(studio(37, "", undefined))]).toEqual([
      "North",
      "Ann",
      "Studio #37",
    ]);
    expect([pagesOf({ items: [studio(1)] }), pagesOf({}), pagesOf(null)]).toEqual([[studio(1)], [], []]);
  });

  // [studios, photographer, stored preference, chosen]
  it.each([
    [[], true, "5", null],
    [[studio(5)], false, "", "5"],
    [[studio(5), studio(6)], false, "", "5"],
    [[studio(5), studio(6)], false, "6", "6"],
    [[studio(5), studio(6)], true, "", null],
    [[studio(5), studio(6)], true, "6", "6"],
    [[studio(5), studio(6)], false, "99", "5"],
    [[studio(5), studio(6)], true, "99", null],
  ])("acts for the studios %j (photographer %s, stored %j) as %j", (pages, isPhotographer, stored, chosen) => {
    expect(chooseActing(pages, isPhotographer, stored)).toBe(chosen);
  });

  it("counts unfinished uploads for the resume toast, with its plural", () => {
    const job = (state: QueueJob["state"]) => ({ state }) as QueueJob;
    expect(countResumable(["pending", "uploading", "paused", "failed", "done"].map((s) => job(s as QueueJob["state"])))).toBe(3);
    expect([resumeToastText(1), resumeToastText(3)]).toEqual([
      "Resuming 1 upload from your last session.",
      "Resuming 3 uploads from your last session.",
    ]);
  });

  it("clears the stale banner when uploads run or none wait", () => {
    expect([staleClears(0, 2), staleClears(1, 2), staleClears(0, 0)]).toEqual([false, true, true]);
  });

  it("takes the default cover from the settings when they name one", () => {
    const settings = { default_event_cover_url: " https://x/c.jpg ", default_event_cover_focal_x: 0.2, default_event_cover_focal_y: 0.5 };
    expect(coverFromSettings(settings as never)).toEqual({ url: "https://x/c.jpg", fx: 0.2, fy: 0.5 });
    expect(coverFromSettings({ ...settings, default_event_cover_url: "  " } as never)).toBe(DEFAULT_COVER);
    expect(coverFromSettings(null)).toBe(DEFAULT_COVER);
  });

  it("hands one upload over at a time", () => {
    fillUploadHandoff("e1", ["/a"]);
    fillUploadHandoff("e2", ["/b", "/c"]);
    expect(takeUploadHandoff()).toEqual({ eventId: "e2", paths: ["/b", "/c"] });
    expect(takeUploadHandoff()).toBeNull();
  });
});
