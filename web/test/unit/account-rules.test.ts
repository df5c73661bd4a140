import { describe, expect, it } from "vitest";
import { activityLabel, activityTone, joinPage, ACTIVITY_PAGE_SIZE, EMPTY_FEED } from "../../src/screens/activity/rules";
import {
  importErrorText,
  importIdOf,
  importMetaText,
  importProgressText,
  importStatusTone,
  providerLabel,
  type LinkImport,
} from "../../src/screens/cloudimport/rules";
import { actingStudioName, tokenMetaText } from "../../src/screens/lightroom/rules";
import { badgeLabel, isCurrentPlan, periodText, rupees, sortPackages } from "../../src/screens/plans/rules";
import { libraryCounts, mediaHint, meterFigures, studioNoteShown, tierLabel } from "../../src/screens/storage/rules";

const GB = 1024 ** 3;
const backend = (status: number, body: unknown) => `backend ${status}: ${JSON.stringify(body)}`;

describe("cloud import rules", () => {
  it.each([
    ["google_drive_link", "Google Drive"],
    ["dropbox_link", "Dropbox"],
    ["onedrive_link", "OneDrive"],
    ["google_photos_link", "Google Photos"],
    ["box_com_link", "box com"],
    ["icloud", "icloud"],
    ["_link", "Cloud"],
    [null, "Cloud"],
    [undefined, "Cloud"],
  ])("names the provider %s as %s", (provider, label) => {
    expect(providerLabel(provider)).toBe(label);
  });

  it.each([
    ["complete", "ok"],
    ["failed", "danger"],
    ["running", "info"],
    ["queued", "amber"],
    ["cancelled", "neutral"],
    ["paused", "neutral"],
  ])("gives the status %s the tone %s", (status, tone) => {
    expect(importStatusTone(status)).toBe(tone);
  });

  it.each<[string, LinkImport, string]>([
    ["a running import still listing", { status: "running", total_imported: 3 }, "3 imported · listing…"],
    ["once the folder is counted", { status: "running", total_imported: 12, total_failed: 0, total_expected: 40 }, "12 imported · of 40"],
    ["with failures", { status: "complete", total_imported: 0, total_failed: 2, total_expected: 2 }, "0 imported · 2 failed · of 2"],
    ["a queued import with nothing yet", { status: "queued" }, "listing…"],
    ["a final import without counters", { status: "failed" }, ""],
  ])("writes the progress of %s", (_, record, text) => {
    expect(importProgressText(record)).toBe(text);
  });

  it("reads a history row's meta line and the import's identity", () => {
    const now = Date.parse("2025-06-14T12:00:00Z");
    expect(importMetaText({ status: "failed" }, now)).toBe("—");
    expect(
      importMetaText({ status: "complete", total_imported: 5, created_at: "2025-06-14T10:00:00Z", keep_synced: true }, now),
    ).toBe("5 imported · 2h ago · synced");
    expect([importIdOf({ id: 7, import_id: 9 }), importIdOf({ import_id: 9 }), importIdOf({}), importIdOf(null)]).toEqual([7, 9, 0, 0]);
  });

  it.each([
    ["a 503 whatever its code", backend(503, { detail: { code: "unknown_provider" } }), "This cloud source isn't set up yet. Try another provider, or ask your admin to enable it."],
    ["a source that is not configured", backend(400, { detail: { code: "dropbox_not_configured" } }), "This cloud source isn't set up yet. Try another provider, or ask your admin to enable it."],
    ["an unsupported provider", backend(422, { detail: { code: "unknown_provider", message: "nope" } }), "Paste a share link from Google Drive, Dropbox, or OneDrive."],
    ["a bad link with the service's words", backend(422, { detail: { code: "invalid_share_url", message: "That folder is private." } }), "That folder is private."],
    ["a bad link without them", backend(422, { detail: { code: "invalid_share_url" } }), "That doesn't look like a valid share link. Make sure it's set to “anyone with the link”."],
    ["a folder already importing", backend(409, { detail: { code: "already_running" } }), "That folder is already being imported."],
    ["a busy queue", backend(500, { detail: { code: "queue_unavailable" } }), "The import queue is busy right now. Please try again in a moment."],
    ["too many imports, two hours", backend(429, { detail: { code: "rate_limited", retry_after_seconds: 7200 } }), "Too many imports — try again in 2h."],
    ["too many imports, 61 seconds", backend(429, { detail: { retry_after_seconds: 61 } }), "Too many imports — try again in 2m."],
    ["too many imports, no time", backend(429, { detail: { code: "rate_limited" } }), "Too many imports — try again later."],
    ["anything else with a message", backend(400, { detail: "Event is archived" }), "Event is archived"],
    ["anything else", "network error: connection refused", "Couldn't start the import. Please try again."],
  ])("explains %s", (_, failure, text) => {
    expect(importErrorText(failure)).toBe(text);
  });
});

describe("activity rules", () => {
  it.each([
    ["media.upload_complete", "Media upload complete", "ok"],
    ["invite_sent", "Invite sent", "moss"],
    ["download_failed", "Download failed", "danger"],
    ["face_search", "Face search", "amber"],
    ["guest.joined", "Guest joined", "moss"],
    ["token_revoked", "Token revoked", "danger"],
    ["settings_changed", "Settings changed", "neutral"],
    ["_x_", "X", "neutral"],
    ["", "", "neutral"],
  ])("reads %s as %s with the tone %s", (type, label, tone) => {
    expect(activityLabel(type)).toBe(label);
    expect(activityTone(type)).toBe(tone);
  });

  it("extends the feed a page at a time and ends it on a short page", () => {
    const page = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: from + i }));
    const first = joinPage(EMPTY_FEED, page(0, ACTIVITY_PAGE_SIZE), 0, true);
    expect(first).toMatchObject({ nextOffset: 30, hasMore: true });
    const second = joinPage(first, page(30, 0), 30, false);
    expect(second).toMatchObject({ nextOffset: 30, hasMore: false });
    expect(second.entries).toHaveLength(30);
    const reset = joinPage(second, page(100, 2), 0, true);
    expect(reset.entries.map((e) => e.id)).toEqual([100, 101]);
  });
});

describe("storage rules", () => {
  it.each([
    ["a nearly full plan", { storage_used_bytes: 9.5 * GB, storage_budget_bytes: 10 * GB, label: "Studio" },
      { used: "9.5 GB", budget: "10.0 GB", remaining: "512 MB", percent: 95, danger: true, planName: "Studio", eventLimit: "" }],
    ["no budget", { storage_used_bytes: 0, storage_budget_bytes: 0, tier: "studio_pro", active_event_limit: 1 },
      { used: "0 B", budget: "0 B", remaining: "0 B", percent: 0, danger: false, planName: "Studio Pro", eventLimit: "1 active event included" }],
    ["used beyond the budget", { storage_used_bytes: 12 * GB, storage_budget_bytes: 10 * GB, active_event_limit: 1200 },
      { used: "12.0 GB", budget: "10.0 GB", remaining: "0 B", percent: 100, danger: true, planName: "", eventLimit: "1,200 active events included" }],
    ["a plan just under the line", { storage_used_bytes: 89, storage_budget_bytes: 100, tier: "pro-plus__max" },
      { used: "89 B", budget: "100 B", remaining: "11 B", percent: 89, danger: false, planName: "Pro Plus Max", eventLimit: "" }],
    ["counters the service left out or sent below zero", { storage_used_bytes: -5 },
      { used: "0 B", budget: "0 B", remaining: "0 B", percent: 0, danger: false, planName: "", eventLimit: "" }],
  ])("draws the meter of %s", (_, plan, figures) => {
    expect(meterFigures(plan)).toEqual(figures);
  });

  it("counts the library from the shared totals, else the profile", () => {
    const storage = { photos: 100, media: 120, videos: 20, events: 3, used_bytes: null, total_bytes: null };
    expect(mediaHint(libraryCounts(storage, null))).toBe("100 photos · 20 videos");
    expect(mediaHint(libraryCounts({ ...storage, media: 2, videos: 1 }, null))).toBe("1 photo · 1 video");
    expect(mediaHint(libraryCounts({ ...storage, videos: 0 }, null))).toBe("Photos & videos");
    expect(libraryCounts(null, { total_photos: 40, total_events: 2 })).toEqual({ media: 40, videos: 0, events: 2 });
    expect(libraryCounts(null, null)).toEqual({ media: 0, videos: 0, events: 0 });
    expect(tierLabel(undefined)).toBe("");
  });

  it.each([
    [true, null, 2, true],
    [false, null, 2, false],
    [true, { label: "Starter" }, 2, false],
    [true, null, 0, false],
  ])("shows the studio note to a photographer %s with plan %j and %i events: %s", (isPhotographer, plan, events, shown) => {
    expect(studioNoteShown(isPhotographer, plan, { media: 0, videos: 0, events })).toBe(shown);
  });
});

describe("plan rules", () => {
  it("orders packages by their sort order without touching the answer", () => {
    const answer = [3, 1, 2].map((n) => ({ key: `p${n}`, sort_order: n }));
    expect(sortPackages(answer).map((p) => p.key)).toEqual(["p1", "p2", "p3"]);
    expect(answer.map((p) => p.key)).toEqual(["p3", "p1", "p2"]);
  });

  it.each([
    [150000, "1,50,000"],
    [999, "999"],
    [12345678, "1,23,45,678"],
    [null, "0"],
  ])("writes %s rupees as %s", (amount, text) => {
    expect(rupees(amount)).toBe(text);
  });

  it("reads periods, badges and the current plan", () => {
    expect([periodText(30), periodText(0), periodText(null)]).toEqual(["/ 30d", "", ""]);
    expect([badgeLabel("most_popular"), badgeLabel("premium"), badgeLabel("instant"), badgeLabel("new"), badgeLabel(null)]).toEqual([
      "Most popular",
      "Premium",
      "Instant",
      null,
      null,
    ]);
    const pkg = { key: "pro" };
    expect(isCurrentPlan(pkg, { active: true, package_key: "pro" })).toBe(true);
    expect(isCurrentPlan(pkg, { active: false, package_key: "pro" })).toBe(false);
    expect(isCurrentPlan(pkg, null)).toBe(false);
  });
});

describe("Lightroom rules", () => {
  it("writes a token's meta line and the acting studio's name", () => {
    const now = Date.parse("2025-06-14T12:00:00Z");
    expect(tokenMetaText({ id: 1, created_at: "2025-03-07T10:00:00Z" }, now)).toBe("Created 7 Mar 2025 · never used");
    expect(tokenMetaText({ id: 1, created_at: null, last_used_at: "2025-06-14T09:00:00Z" }, now)).toBe("Created — · used 3h ago");
    expect(actingStudioName({ photographer_id: 5, studio_name: "  North Light ", owner_name: "Ana" })).toBe("North Light");
    expect(actingStudioName({ photographer_id: 5, studio_name: " ", owner_name: " Ana " })).toBe("Ana");
    expect(actingStudioName({ photographer_id: 5 })).toBe("this studio");
  });
});
