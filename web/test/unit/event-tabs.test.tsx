import { act, fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "../../src/media";
import { AlbumsTab } from "../../src/screens/event/parts/AlbumsTab";
import { DeletedTab } from "../../src/screens/event/parts/DeletedTab";
import { InsightsTab } from "../../src/screens/event/parts/InsightsTab";
import { PeopleTab } from "../../src/screens/event/parts/PeopleTab";
import { SelectionsTab } from "../../src/screens/event/parts/SelectionsTab";
import { clientRoleTone, isQuietInsightError, roleSectionTitle } from "../../src/screens/insights/rules";
import { fire, press, renderScreen, tick } from "./harness";
import { fake } from "./setup";

const photos = (n: number, from = 1): MediaItem[] =>
  Array.from({ length: n }, (_, i) => ({
    media_id: from + i,
    original_filename: `IMG_${from + i}.jpg`,
    photo: `http://127.0.0.1:9/storage/media/${from + i}`,
    width: 3,
    height: 2,
  }));
const tile = (index: number, root: ParentNode = document) => root.querySelector(`.mtile[data-index="${index}"]`)!;
// All in one task with no redraw between the clicks, as a script clicks them.
function selectTiles(indices: number[], root?: ParentNode) {
  act(() => indices.forEach((i) => fireEvent.click(tile(i, root), { ctrlKey: true })));
}
const tiles = () => document.querySelectorAll(".mtile").length;
const toasts = () => [...document.querySelectorAll(".toast")].map((t) => [t.classList[1], t.querySelector(".toast-msg")?.textContent]);
const sliced = (list: unknown[]) => (args: Record<string, unknown>) =>
  list.slice(Number(args.offset), Number(args.offset) + Number(args.limit));

async function show(tab: ReactElement) {
  const view = renderScreen(tab);
  await tick();
  await tick();
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  // Wide enough that every tile of these small lists is in one packed row, none virtualised away.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(100_000);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("Albums tab", () => {
  const album = { id: 7, name: "Ceremony", cover_url: null, media_count: 9 };

  it("creates an album under the trimmed name and reloads the list", async () => {
    const albums: unknown[] = [];
    fake.handle("albums_list", () => ({ items: [...albums] }));
    fake.handle("album_create", (args) => {
      albums.push({ id: 8, name: args.name, media_count: 0 });
      return { id: 8 };
    });
    await show(<AlbumsTab eventId="ev-1" />);
    expect(screen.getByRole("heading").textContent).toBe("No albums yet");
    await press("New album");
    const field = screen.getByPlaceholderText("Album name (e.g. Ceremony, Reception)");
    act(() => fireEvent.change(field, { target: { value: "  Reception  " } }));
    act(() => fireEvent.keyDown(field, { key: "Enter" }));
    await tick();
    expect(fake.callsOf("album_create")).toEqual([{ eventId: "ev-1", name: "Reception", description: null }]);
    expect(toasts()).toEqual([["toast-success", "Album “Reception” created."]]);
    await tick();
    expect(document.querySelector(".album-card-name")?.textContent).toBe("Reception");
    expect(document.querySelector(".album-card-meta")?.textContent).toBe("0 photos");
    expect(screen.getByText("1 album")).toBeTruthy();
  });

  it("removes nine media with at most four in flight; two failures stay on screen and the first is reported", async () => {
    fake.reply("albums_list", { items: [album] });
    fake.handle("album_detail", (args) => ({ ...album, media: sliced(photos(9))(args) }));
    let inFlight = 0;
    let most = 0;
    fake.handle("album_remove_media", (args) => {
      most = Math.max(most, ++inFlight);
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          inFlight--;
          if (args.mediaId === 3) reject('backend 404: {"detail":"not in album"}');
          else if (args.mediaId === 8) reject("network error: reset");
          else resolve(null);
        }, 10),
      );
    });
    await show(<AlbumsTab eventId="ev-1" />);
    act(() => fireEvent.click(document.querySelector(".album-card")!));
    await tick();
    expect(screen.getByText("9 loaded")).toBeTruthy();
    selectTiles([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(screen.getByText("9 loaded · 9 selected")).toBeTruthy();
    await press("Remove 9");
    for (let i = 0; i < 4; i++) await tick(10);
    expect(most).toBe(4);
    expect(fake.callsOf("album_remove_media").map((a) => a.mediaId)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(toasts()).toEqual([["toast-error", 'Removed 7/9 — backend 404: {"detail":"not in album"}']]);
    expect(tiles()).toBe(2);
    expect(screen.getByText("2 loaded")).toBeTruthy();
  });

  it.each([
    { ids: [0], text: "Removed from album." },
    { ids: [0, 1], text: "Removed 2 from the album." },
  ])("says $text after a removal without failures", async ({ ids, text }) => {
    fake.reply("albums_list", { items: [album] });
    fake.handle("album_detail", (args) => ({ media: sliced(photos(3))(args) }));
    fake.reply("album_remove_media", null);
    await show(<AlbumsTab eventId="ev-1" />);
    act(() => fireEvent.click(document.querySelector(".album-card")!));
    await tick();
    selectTiles(ids);
    await press(`Remove ${ids.length}`);
    await tick();
    expect(toasts()).toEqual([["toast-success", text]]);
    expect(tiles()).toBe(3 - ids.length);
  });

  it("renames only to a new non-blank name, and deletes only after consent, keeping the photos", async () => {
    fake.reply("albums_list", { items: [album] });
    fake.reply("album_detail", { media: [] });
    fake.reply("album_update", {});
    fake.reply("album_delete", null);
    await show(<AlbumsTab eventId="ev-1" />);
    act(() => fireEvent.click(document.querySelector(".album-card")!));
    await tick();
    expect(screen.getByRole("heading").textContent).toBe("Empty album");
    const rename = async (text: string, key: string) => {
      await press("Ceremony");
      const field = screen.getByRole("textbox", { name: "Album name" });
      act(() => fireEvent.change(field, { target: { value: text } }));
      act(() => fireEvent.keyDown(field, { key }));
      await tick();
    };
    await rename("   ", "Enter");
    await rename("Ceremony ", "Enter");
    await rename("Vows", "Escape");
    expect(fake.callsOf("album_update")).toEqual([]);
    await rename(" Vows ", "Enter");
    expect(fake.callsOf("album_update")).toEqual([{ eventId: "ev-1", albumId: 7, payload: { name: "Vows" } }]);
    expect(document.querySelector(".album-title")?.textContent).toBe("Vows");

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await press("Delete album");
    expect(fake.callsOf("album_delete")).toEqual([]);
    await press("Delete album");
    await tick();
    expect(confirm).toHaveBeenLastCalledWith("Delete album “Vows”? The photos stay in the gallery.");
    expect(fake.callsOf("album_delete")).toEqual([{ eventId: "ev-1", albumId: 7, deleteWithMedia: false }]);
    expect(toasts().at(-1)).toEqual(["toast-success", "Album deleted."]);
    expect(document.querySelector(".album-grid")).toBeTruthy();
  });
});

describe("People tab", () => {
  it("asks again 3 s after each answer that is still grouping faces, until they are grouped", async () => {
    const answers = [{ status: "building", people: [] }, { status: "building", people: [{ person_id: 1, photo_count: 2 }] }];
    fake.handle("clusters_list", () => answers.shift() ?? { status: "ready", people: [{ person_id: 1, photo_count: 3 }] });
    await show(<PeopleTab eventId="ev-1" />);
    expect(screen.getByRole("heading").textContent).toBe("Grouping faces…");
    expect(screen.getByRole("button", { name: "Rebuild people" })).toBeTruthy();
    await tick(2999);
    expect(fake.callsOf("clusters_list")).toHaveLength(1);
    await tick(1);
    expect(screen.getByText("1 person · still grouping…")).toBeTruthy();
    await tick(3000);
    expect(fake.callsOf("clusters_list")).toHaveLength(3);
    expect(screen.getByText("1 person")).toBeTruthy();
    await tick(10_000);
    expect(fake.callsOf("clusters_list")).toHaveLength(3);

    // A rebuild reloads at once, and its "building" answer starts the follow-up again.
    fake.reply("clusters_rebuild", { status: "building" });
    answers.push({ status: "building", people: [{ person_id: 1, photo_count: 3 }] });
    // A double press before the button redraws as busy still rebuilds once.
    const rebuild = screen.getByRole("button", { name: "Rebuild" });
    act(() => {
      fireEvent.click(rebuild);
      fireEvent.click(rebuild);
    });
    await tick();
    expect(fake.callsOf("clusters_rebuild")).toHaveLength(1);
    expect(toasts()).toEqual([["toast-info", "Rebuilding people — this can take a moment."]]);
    expect(fake.callsOf("clusters_list")).toHaveLength(4);
    await tick(3000);
    expect(fake.callsOf("clusters_list")).toHaveLength(5);
  });

  it("stops the follow-up when the tab closes", async () => {
    fake.reply("clusters_list", { status: "building", people: [] });
    const view = await show(<PeopleTab eventId="ev-1" />);
    view.unmount();
    await tick(10_000);
    expect(fake.callsOf("clusters_list")).toHaveLength(1);
  });

  it("heads one person's photos with a singular count and downloads only items with a file link", async () => {
    fake.reply("clusters_list", { status: "ready", people: [{ person_id: 4, photo_count: 1 }] });
    const items = photos(3);
    items[1] = { ...items[1], photo: null };
    fake.handle("cluster_photos", (args) => ({ items: sliced(items)(args) }));
    fake.reply("plugin:dialog|open", "/home/ana/Downloads");
    fake.reply("download_selected", { saved: 2, failed: 0, dir: "/home/ana/Downloads" });
    await show(<PeopleTab eventId="ev-1" />);
    act(() => fireEvent.click(document.querySelector(".person")!));
    await tick();
    expect(screen.getByText("Person #4 · 1 photo")).toBeTruthy();
    selectTiles([0, 1, 2]);
    await press("Download");
    await tick();
    expect(fake.callsOf("download_selected")).toEqual([
      {
        eventId: "ev-1",
        destDir: "/home/ana/Downloads",
        items: [
          { media_id: 1, url: items[0].photo, filename: "IMG_1.jpg" },
          { media_id: 3, url: items[2].photo, filename: "IMG_3.jpg" },
        ],
      },
    ]);
    expect(toasts()).toEqual([["toast-error", "Saved 2 files, 1 failed."]]);
  });
});

describe("Deleted tab", () => {
  // Every sentinel is in view at once, so the list pages to its end.
  beforeEach(() => {
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private readonly report: (entries: { isIntersecting: boolean }[]) => void) {}
        observe() {
          queueMicrotask(() => this.report([{ isIntersecting: true }]));
        }
        disconnect() {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { case: "accepted", failure: null, left: 0, toast: ["toast-success", "Restored 150 — back in the gallery."] },
    {
      case: "failing after the first chunk",
      failure: 'backend 500: {"detail":"x"} (after 100/150 already batch-restored — retry the rest)',
      left: 50,
      toast: ["toast-error", 'Restore failed: backend 500: {"detail":"x"} (after 100/150 already batch-restored — retry the rest)'],
    },
  ])("restores 150 selected media in one command: $case", async ({ failure, left, toast }) => {
    let deleted = photos(150);
    // Each page takes a moment, as over the bridge, so the load-more trigger sees every page end.
    fake.handle("deleted_list", (args) => new Promise((resolve) => setTimeout(() => resolve({ items: sliced(deleted)(args) }), 5)));
    fake.handle("batch_restore", (args) => {
      const ids = args.mediaIds as number[];
      const done = new Set(failure ? ids.slice(0, 100) : ids);
      deleted = deleted.filter((m) => !done.has(m.media_id));
      if (failure) throw failure;
      return { requested: ids.length, processed: ids.length, chunks: 2 };
    });
    await show(<DeletedTab eventId="ev-1" />);
    for (let i = 0; i < 8; i++) await tick(5);
    expect(document.querySelector(".tabpane-bar .tnum")?.textContent).toBe("150 deleted");
    act(() => fireEvent.click(tile(0), { ctrlKey: true }));
    act(() => fireEvent.click(tile(149), { shiftKey: true }));
    // Found by its text: a role query walks all 150 tiles' buttons and takes seconds.
    const restore = [...document.querySelectorAll(".selbar button")].find((b) => b.textContent === "Restore")!;
    act(() => fireEvent.click(restore));
    for (let i = 0; i < 8; i++) await tick(5);
    expect(fake.callsOf("batch_restore")).toHaveLength(1);
    expect(fake.callsOf("batch_restore")[0].mediaIds).toHaveLength(150);
    expect(toasts()).toEqual([toast]);
    expect(tiles()).toBe(left);
    expect(document.querySelector(".selbar")).toBeNull();
    // What came back counts again wherever the library's counts show.
    expect(fake.callsOf("storage_usage")).toHaveLength(1);
  });

  it("tells a user without rights that deleted photos are manager-only", async () => {
    fake.fail("deleted_list", "forbidden: not a manager");
    await show(<DeletedTab eventId="ev-1" />);
    expect(screen.getByRole("heading").textContent).toBe("Deleted photos are manager-only");
  });
});

describe("Selections tab", () => {
  const group = (attendee_id: number, name: string, items: MediaItem[]) => ({ attendee_id, name, count: items.length, items });

  it("replaces its groups on a reload and keeps one selection across the groups", async () => {
    const answers = [
      { people: 2, selections: [group(1, "Mara", photos(2, 1)), group(2, "Jon", photos(3, 10))] },
      { selections: [group(3, "Lee", photos(1, 20))] },
    ];
    fake.handle("album_selections_received", () => answers.shift());
    await show(<SelectionsTab eventId="ev-1" />);
    expect(screen.getByText("2 people · 5 picked")).toBeTruthy();
    expect([...document.querySelectorAll(".sel-group-count")].map((e) => e.textContent)).toEqual(["2 photos", "3 photos"]);
    const groups = () => [...document.querySelectorAll<HTMLElement>(".sel-group")];
    act(() => fireEvent.click(groups()[0].querySelector(".sel-group-toggle")!));
    act(() => fireEvent.click(groups()[1].querySelector(".sel-group-toggle")!));
    selectTiles([0, 1], groups()[0]);
    expect(screen.getByText("2 people · 5 picked · 2 selected")).toBeTruthy();
    selectTiles([2], groups()[1]);
    expect(screen.getByText("2 people · 5 picked · 1 selected")).toBeTruthy();
    expect(groups()[0].querySelectorAll(".mtile-sel, [aria-label=Deselect]")).toHaveLength(0);

    await press("Refresh");
    await tick();
    expect([...document.querySelectorAll(".sel-group-name")].map((e) => e.textContent)).toEqual(["Lee"]);
    // The selection belonged to a group the new answer no longer holds.
    expect(screen.getByText("1 person · 1 picked")).toBeTruthy();
    expect(document.querySelector(".selbar")).toBeNull();
  });

  it("downloads a group leaving out items without a link, and reports a refusal with the service's message", async () => {
    const items = photos(3, 30);
    items[0] = { ...items[0], photo: "" };
    fake.reply("album_selections_received", { selections: [group(5, "Mara", items)] });
    fake.reply("plugin:dialog|open", "/tmp/out");
    fake.reply("download_selected", { saved: 1, failed: 1, dir: "/tmp/out" });
    await show(<SelectionsTab eventId="ev-1" />);
    await press("Download all");
    await tick();
    expect((fake.callsOf("download_selected")[0].items as { media_id: number }[]).map((i) => i.media_id)).toEqual([31, 32]);
    expect(toasts()).toEqual([["toast-error", "Saved 1 file, 2 failed."]]);

    fake.fail("download_selected", 'backend 429: {"detail":{"code":"download_limit","message":"download limit reached for today"}}');
    await press("Download all");
    await tick();
    expect(toasts().at(-1)).toEqual(["toast-error", "Download failed: download limit reached for today"]);
  });
});

describe("Insights tab", () => {
  const stats = { total_media: 12, total_photos: 11, total_videos: 1, indexing_complete: true, stats_role: "admin", uploaded_media: 12 };
  const activity = {
    total_clients: 250,
    total_downloads: 1300,
    clients: [
      { user_id: 1, display_name: "Ana", user_role: "owner", download_count: 1200, distinct_media_count: 10, last_download_at: "2026-01-01T00:00:00Z" },
      { display_name: "Guest 2", user_role: "attendee", download_count: 3, distinct_media_count: 3, last_download_at: "2026-01-01T00:00:00Z" },
    ],
  };
  const engagement = {
    totals: { engaged_photos: 1, downloads: 4, favorites: 0, selections: 0 },
    top_downloaded: [{ media_id: 1, count: 4 }],
    top_favorited: [],
    top_selected: [],
  };

  it("counts one client and one download in the singular", async () => {
    fake.reply("event_stats", stats);
    fake.reply("download_activity", { ...activity, total_clients: 1, total_downloads: 1, clients: activity.clients.slice(0, 1) });
    fake.reply("event_engagement", { ...engagement, totals: { ...engagement.totals, downloads: 1 } });
    await show(<InsightsTab eventId="ev-1" />);
    expect(screen.getByText("1 client · 1 download")).toBeTruthy();
    expect(screen.getByText("1 download")).toBeTruthy();
  });

  it("shows the cards the answer holds, and each switch reaches download_activity", async () => {
    fake.reply("event_stats", stats);
    fake.reply("download_activity", activity);
    fake.reply("event_engagement", engagement);
    await show(<InsightsTab eventId="ev-1" />);
    expect([...document.querySelectorAll(".statcard-label")].map((e) => e.textContent)).toEqual([
      "Total media",
      "Photos",
      "Videos",
      "Uploaded",
    ]);
    expect(screen.getByText("Admin insights")).toBeTruthy();
    expect(screen.getByText("1 photo got attention")).toBeTruthy();
    expect([...document.querySelectorAll(".eng-rail-title")].map((e) => e.textContent)).toEqual(["Top downloaded"]);
    expect(screen.getByText("250 clients · 1,300 downloads")).toBeTruthy();
    expect(screen.getByText("Showing the top 2 of 250 clients.")).toBeTruthy();
    expect([...document.querySelectorAll(".ins-who .chip")].map((c) => [c.textContent, c.className])).toEqual([
      ["owner", "chip chip-amber"],
    ]);

    await press("Most recent");
    await tick();
    await fire(() => fireEvent.click(screen.getByRole("switch", { name: "Include crew download rows" })));
    await tick();
    await fire(() => fireEvent.click(screen.getByRole("switch", { name: "Anonymise client names" })));
    await tick();
    await press("Most downloads");
    await tick();
    const sent = fake.callsOf("download_activity").map((a) => [a.sort, a.includeStaff, a.anonymize, a.limit, a.offset]);
    expect(sent).toEqual([
      ["count", false, false, 100, 0],
      ["last", false, false, 100, 0],
      ["last", true, false, 100, 0],
      ["last", true, true, 100, 0],
      ["count", true, true, 100, 0],
    ]);
    expect(screen.getByRole("button", { name: "Most downloads" }).getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    { case: "engagement missing (404)", engagement: "backend 404: Not Found", activity: null, gone: ["What landed"], kept: ["Who downloaded"] },
    { case: "activity missing (404)", engagement: null, activity: "backend 404: Not Found", gone: ["Who downloaded"], kept: ["What landed"] },
    { case: "activity forbidden", engagement: null, activity: "forbidden: staff only", gone: ["Who downloaded"], kept: ["What landed"] },
  ])("hides a part quietly: $case", async (c) => {
    fake.reply("event_stats", { total_media: 1 });
    if (c.engagement) fake.fail("event_engagement", c.engagement);
    else fake.reply("event_engagement", engagement);
    if (c.activity) fake.fail("download_activity", c.activity);
    else fake.reply("download_activity", activity);
    await show(<InsightsTab eventId="ev-1" />);
    const titles = [...document.querySelectorAll(".section-title")].map((e) => e.textContent);
    expect(titles).toEqual(c.kept);
    expect(document.querySelector(".emptystate-error")).toBeNull();
    expect(screen.queryByText("Owner insights")).toBeNull();
  });

  it("shows the unavailable panel in its section after an activity outage outlasts the retries", async () => {
    fake.reply("event_stats", { total_media: 1 });
    fake.reply("event_engagement", { totals: {}, top_downloaded: [], top_favorited: [], top_selected: [] });
    fake.fail("download_activity", "backend 500: boom");
    await show(<InsightsTab eventId="ev-1" />);
    await tick(800);
    await tick(1600);
    expect(fake.callsOf("download_activity")).toHaveLength(3);
    const section = [...document.querySelectorAll(".section")].find((s) => s.textContent?.startsWith("Who downloaded"))!;
    expect(section.querySelector(".emptystate-unavail")).toBeTruthy();
    expect(screen.getByText(/^No downloads, favorites or selections yet/)).toBeTruthy();
  });
});

describe("tab rules", () => {
  it.each([
    ["backend 404: Not Found", true],
    ["forbidden: no", true],
    ['backend 403: {"detail":"staff only"}', true],
    ["backend 500: 4040 rows", false],
    ["backend 500: boom", false],
    [null, false],
  ])("%s is a quiet insight error: %s", (text, quiet) => {
    expect(isQuietInsightError(text)).toBe(quiet);
  });

  it("tones client roles and heads the role section", () => {
    expect(["owner", "admin", "editor", "attendee", "guest"].map(clientRoleTone)).toEqual(["amber", "amber", "moss", "neutral", "neutral"]);
    expect(["admin", "owner", "editor", undefined].map(roleSectionTitle)).toEqual([
      "Admin insights",
      "Owner insights",
      "Owner insights",
      "Owner insights",
    ]);
  });
});
