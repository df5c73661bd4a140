import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QueueJob, StagedFile, StagedRow, WatchInfo } from "../../src/api/types";
import { queueProgress, scriptWorld, type FakeWorld, type WorldOptions } from "../../src/fake/world";
import {
  clearLocalPreviews,
  loadLocalPreview,
  previewCacheState,
  PREVIEW_CACHE_BYTES,
  setPreviewCacheBound,
} from "../../src/screens/upload/localPreview";
import { byNaturalName, formatEta, progressStats, queueStats, queueGroups } from "../../src/screens/upload/rules";
import { AutoImportCard } from "../../src/screens/upload/AutoImportCard";
import { fire, renderScreen, renderShell, tick } from "./harness";
import { fake } from "./setup";

const press = (name: string | RegExp, within_: HTMLElement = document.body) =>
  fire(() => fireEvent.click(within(within_).getByRole("button", { name })));
const toasts = () => [...document.querySelectorAll(".toast")].map((t) => `${t.className.replace("toast toast-", "")}: ${t.querySelector(".toast-msg")?.textContent}`);

beforeEach(() => {
  vi.useFakeTimers();
  clearLocalPreviews();
  setPreviewCacheBound(PREVIEW_CACHE_BYTES);
});
afterEach(() => {
  vi.useRealTimers();
});

const file = (name: string, size = 1000, media_type: StagedFile["media_type"] = "photo"): StagedFile => ({
  path: `/shoot/${name}`,
  name,
  ext: name.split(".").pop() ?? "",
  size_bytes: size,
  media_type,
});

/** A native staging list for the fake host: staged_add, staged_list, marks, remove and clear. */
function scriptStaging(initial: StagedRow[] = []) {
  let rows = [...initial];
  fake.handle("staged_list", () => ({ files: rows, dropped: 0, album_id: null, album_name: null }));
  // Rows are named as the host names them: by their own bytes when the shown path is not them.
  const named = (r: { path: string; path_bytes?: string | null }, path: unknown, bytes: unknown) =>
    bytes ? r.path_bytes === bytes : !r.path_bytes && r.path === path;
  fake.handle("staged_add", (args) => {
    for (const f of args.files as StagedFile[]) {
      if (!rows.some((r) => named(r, f.path, f.path_bytes))) rows.push({ ...f, is_duplicate: false });
    }
    return null;
  });
  fake.handle("staged_mark_duplicates", (args) => {
    const dups = new Set(args.dupPaths as string[]);
    rows = rows.map((r) => ({ ...r, is_duplicate: dups.has(r.path) }));
    return null;
  });
  fake.handle("staged_clear", () => {
    rows = [];
    return null;
  });
  fake.handle("staged_remove", (args) => {
    rows = rows.filter((r) => !named(r, args.absPath, args.pathBytes));
    return null;
  });
  fake.reply("staged_set_album", null);
  fake.reply("albums_list", { items: [] });
  fake.reply("upload_queue_event", []);
  fake.reply("local_preview", "data:image/jpeg;base64,AAAA");
  fake.reply("check_duplicates", []);
  fake.reply("import_paths", { batch_id: "b-1", queued: 1, not_queued: 0, first_error: null });
}

async function signedIn(options: WorldOptions = {}): Promise<FakeWorld> {
  const world = scriptWorld(fake, { signedIn: true, ...options });
  renderShell();
  await tick();
  await tick();
  return world;
}

const nav = () => document.querySelector("nav") as HTMLElement;
async function openUpload() {
  // The entry counts the running uploads beside its name.
  await press(/^Upload/, nav());
  await tick();
  await tick();
}

describe("formatEta", () => {
  it.each([
    [45.5, "46s"],
    [59.6, "1m"],
    [90, "1m 30s"],
    [119.6, "2m"],
    [3599.7, "1h"],
    [3600, "1h"],
    [7199, "2h"],
    [5430, "1h 31m"],
    [0, "—"],
  ])("%s seconds read %s", (seconds, text) => {
    // 1 MiB per second, so the bytes are the seconds.
    expect(formatEta(seconds * 1_048_576, 1)).toBe(text);
  });

  it("reads a dash without a speed", () => {
    expect(formatEta(1000, null)).toBe("—");
    expect(formatEta(1000, 0)).toBe("—");
  });
});

const job = (id: number, state: QueueJob["state"], event = "ev-1", pct = 0, size = 100): QueueJob => ({
  id: `j-${id}`,
  event_id: event,
  event_name: event === "ev-1" ? "Harbour wedding" : "Spring portraits",
  filename: `IMG_${id}.jpg`,
  state,
  pct,
  error: state === "failed" ? "network error: reset" : null,
  abs_path: `/shoot/IMG_${id}.jpg`,
  ext: "JPG",
  size_bytes: size,
  duplicate: false,
});

describe("queue figures", () => {
  it("counts bytes done and remaining by state; a failed job's bytes count in neither", () => {
    const s = queueStats([job(1, "uploading", "ev-1", 50), job(2, "done"), job(3, "paused"), job(4, "failed"), job(5, "pending")]);
    expect(s).toMatchObject({ uploading: 1, done: 1, queued: 2, failed: 1, total: 5, doneBytes: 150, remainBytes: 250, allBytes: 500 });
    expect(s.overallPct).toBe(20);
  });

  it("takes a pushed progress's figures from the catalog's totals, adding the running jobs' shares", () => {
    // A queue far larger than the rows the progress carries: only the running job is listed.
    const totals = { total: 100_000, queued: 99_000, uploading: 1, done: 900, failed: 99, all_bytes: 10_000_000, queued_bytes: 9_900_000, done_bytes: 90_000, paused: 0 };
    const s = progressStats({ jobs: [job(1, "uploading", "ev-1", 50)], totals });
    expect(s).toMatchObject({ uploading: 1, done: 900, queued: 99_000, failed: 99, total: 100_000, doneBytes: 90_050, remainBytes: 9_900_050, allBytes: 10_000_000 });
    expect(s.overallPct).toBeCloseTo(0.9);
    // A progress read from the job list alone is counted from its rows, as before.
    expect(progressStats({ jobs: [job(2, "done"), job(3, "paused")] })).toMatchObject({ done: 1, queued: 1, paused: 1, total: 2 });
  });

  it("puts the target's group first with figures from its own jobs", () => {
    const events = [
      { event_id: "ev-2", event_name: "Spring portraits", completed: 1, failed: 0, total: 3 },
      { event_id: "ev-1", event_name: "Harbour wedding", completed: 0, failed: 0, total: 9 },
    ];
    const groups = queueGroups(events, "ev-1", [job(1, "done"), job(2, "pending"), job(3, "failed")]);
    expect(groups.map((g) => [g.event_id, g.completed, g.failed, g.total, Math.round(g.pct)])).toEqual([
      ["ev-1", 1, 1, 3, 33],
      ["ev-2", 1, 0, 3, 33],
    ]);
  });
});

describe("staged rows", () => {
  it.each([
    [["IMG_0013.JPG", "IMG_0012.JPG", "IMG_0010.JPG"], ["IMG_0010.JPG", "IMG_0012.JPG", "IMG_0013.JPG"]],
    [["IMG_10.jpg", "IMG_2.jpg", "img_1.jpg"], ["img_1.jpg", "IMG_2.jpg", "IMG_10.jpg"]],
    [["b.jpg", "a10.jpg", "a9.jpg", "A1.jpg"], ["A1.jpg", "a9.jpg", "a10.jpg", "b.jpg"]],
  ])("lists %j by name as a person reads it", (names, sorted) => {
    const rows = names.map((name) => ({ name, path: `/card/${name}` }));
    expect(byNaturalName(rows).map((r) => r.name)).toEqual(sorted);
  });
});

describe("Upload screen staging", () => {
  it("stages only new files of a drop, names the already staged ones, checks once and starts only non-duplicates", async () => {
    const staged = [file("a.jpg"), file("b.jpg")].map((f) => ({ ...f, is_duplicate: false }));
    await signedIn();
    scriptStaging(staged);
    const dropped = [file("a.jpg"), file("b.jpg"), file("c.jpg", 2000), file("d.mp4", 3000, "video"), file("e.nef", 4000, "raw")];
    fake.reply("stage_paths", dropped);
    fake.reply("check_duplicates", [{ filename: "c.jpg", size: 2000 }]);
    await openUpload();
    expect(document.querySelectorAll(".stage-row")).toHaveLength(2);

    act(() => fake.dropFiles(["/shoot"]));
    await tick();
    await tick();

    const adds = fake.callsOf("staged_add");
    expect(adds).toHaveLength(1);
    expect((adds[0].files as StagedFile[]).map((f) => f.name)).toEqual(["c.jpg", "d.mp4", "e.nef"]);
    expect(fake.callsOf("check_duplicates")).toEqual([
      {
        eventId: "ev-1",
        files: [
          { filename: "c.jpg", size: 2000 },
          { filename: "d.mp4", size: 3000 },
          { filename: "e.nef", size: 4000 },
        ],
      },
    ]);
    expect(fake.callsOf("staged_mark_duplicates")).toEqual([{ eventId: "ev-1", dupPaths: ["/shoot/c.jpg"], dupPathBytes: [] }]);
    expect(toasts()).toEqual([
      "success: Added 3 files to review · 2 already staged",
      "info: 1 file already in this event — will be skipped.",
    ]);
    const dupe = document.querySelector(".stage-row.is-dupe") as HTMLElement;
    expect(dupe.textContent).toContain("c.jpg");
    expect(dupe.textContent).toContain("Duplicate · will be skipped");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("5 files · 10.7 KB ready · 1 duplicate for “Harbour wedding”");

    await press("Upload 4 files");
    await tick();
    expect(fake.callsOf("import_paths")).toEqual([
      { paths: ["/shoot/a.jpg", "/shoot/b.jpg", "/shoot/d.mp4", "/shoot/e.nef"], eventId: "ev-1", eventName: "Harbour wedding", albumId: null, pathBytes: null },
    ]);
    expect(fake.callsOf("staged_clear")).toEqual([{ eventId: "ev-1", onlyPaths: null, onlyPathBytes: null }]);
    expect(toasts()).toContain("success: Uploading 4 files → Harbour wedding · 1 already in event skipped");
    expect(document.querySelectorAll(".stage-row")).toHaveLength(0);
  });

  it("hands a name that is not UTF-8 back to the import as the bytes it was given, not as its shown text", async () => {
    await signedIn();
    scriptStaging();
    const odd: StagedFile = { ...file("IMG_\uFFFD.jpg"), path_bytes: "L3Nob290L0lNR1//LmpwZw==" };
    fake.reply("stage_paths", [file("a.jpg"), odd]);
    await openUpload();
    act(() => fake.dropFiles(["/shoot"]));
    await tick();
    await tick();
    expect((fake.callsOf("staged_add")[0].files as StagedFile[]).map((f) => f.path_bytes)).toEqual([undefined, odd.path_bytes]);

    await press("Upload 2 files");
    await tick();
    expect(fake.callsOf("import_paths")).toEqual([
      { paths: ["/shoot/a.jpg"], eventId: "ev-1", eventName: "Harbour wedding", albumId: null, pathBytes: [odd.path_bytes] },
    ]);
    expect(toasts()).toContain("success: Uploading 2 files → Harbour wedding");
  });

  it("keeps two names that show alike as two rows and removes only the one asked, by its bytes", async () => {
    await signedIn();
    scriptStaging();
    const e8: StagedFile = { ...file("caf\uFFFD.jpg"), path_bytes: "L3Nob290L2NhZuguanBn" };
    const e9: StagedFile = { ...file("caf\uFFFD.jpg"), path_bytes: "L3Nob290L2NhZukuanBn" };
    fake.reply("stage_paths", [e8, e9]);
    await openUpload();
    act(() => fake.dropFiles(["/shoot"]));
    await tick();
    await tick();
    expect(document.querySelectorAll(".stage-row")).toHaveLength(2);

    const removeButtons = screen.getAllByRole("button", { name: "Remove from batch" });
    await act(async () => removeButtons[0].click());
    await tick();
    expect(fake.callsOf("staged_remove")).toEqual([{ eventId: "ev-1", absPath: e8.path, pathBytes: e8.path_bytes }]);
    expect(document.querySelectorAll(".stage-row")).toHaveLength(1);
    await press("Upload 1 file");
    await tick();
    expect(fake.callsOf("import_paths")).toEqual([
      { paths: [], eventId: "ev-1", eventName: "Harbour wedding", albumId: null, pathBytes: [e9.path_bytes] },
    ]);
  });

  it("says how many files could not be queued and why, and keeps the batch staged", async () => {
    const staged = [file("a.jpg"), file("b.jpg")].map((f) => ({ ...f, is_duplicate: false }));
    await signedIn();
    scriptStaging(staged);
    fake.reply("import_paths", { batch_id: "b-1", queued: 15, not_queued: 2985, first_error: "the disk is full" });
    await openUpload();
    await press("Upload 2 files");
    await tick();
    await tick();
    expect(toasts()).toContain("error: 2,985 files could not be queued: the disk is full");
    expect(fake.callsOf("staged_clear")).toEqual([]);
    expect(document.querySelectorAll(".stage-row")).toHaveLength(2);
  });

  it("says a batch started into a paused queue is queued, not uploading", async () => {
    await signedIn();
    scriptStaging();
    fake.reply("stage_paths", [file("a.jpg"), file("b.jpg")]);
    await openUpload();
    act(() => fake.emit("upload://progress", queueProgress([job(1, "done")], { paused: true })));
    act(() => fake.dropFiles(["/shoot"]));
    await tick();
    await tick();
    await press("Upload 2 files");
    await tick();
    expect(toasts()).toContain("success: Queued (paused): 2 files → Harbour wedding");
  });

  it("counts the uploads just finished among those already in the event", async () => {
    let inEvent = 5;
    await signedIn();
    scriptStaging();
    fake.handle("event_stats", () => ({ total_photos: inEvent, total_media: inEvent }));
    await openUpload();
    const already = () => document.querySelector(".up2-drop")?.textContent?.match(/[\d,]+ already in this event/)?.[0];
    expect(already()).toBe("5 already in this event");
    act(() => fake.emit("upload://progress", queueProgress([job(1, "uploading"), job(2, "pending")])));
    await tick();
    inEvent = 7;
    act(() => fake.emit("upload://progress", queueProgress([job(1, "done"), job(2, "done")])));
    await tick();
    await tick();
    expect(already()).toBe("7 already in this event");
  });

  it("takes the Dashboard's hand-off without a duplicate check and without a toast", async () => {
    await signedIn();
    scriptStaging();
    fake.reply("stage_paths", [file("x.jpg"), file("y.jpg")]);
    act(() => fake.dropFiles(["/card/DCIM"]));
    await tick();
    await tick();
    await tick();
    expect(document.querySelector(".page-title")?.textContent).toBe("Upload");
    expect(fake.callsOf("stage_paths")).toEqual([{ paths: ["/card/DCIM"] }]);
    expect(fake.callsOf("staged_add")).toEqual([
      { eventId: "ev-1", eventName: "Harbour wedding", files: [file("x.jpg"), file("y.jpg")], albumId: null, albumName: null },
    ]);
    expect(fake.callsOf("check_duplicates")).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(document.querySelectorAll(".stage-row")).toHaveLength(2);
  });

  it("lists a late answer of the previous target's batch under neither event", async () => {
    await signedIn();
    scriptStaging();
    let giveFirst: (rows: StagedRow[]) => void = () => {};
    fake.handle("staged_list", (args) =>
      args.eventId === "ev-1"
        ? new Promise((resolve) => (giveFirst = (files) => resolve({ files, dropped: 0, album_id: null, album_name: null })))
        : { files: [], dropped: 0, album_id: null, album_name: null },
    );
    await openUpload();
    act(() => fireEvent.change(screen.getByLabelText("Target event"), { target: { value: "ev-2" } }));
    await tick();
    giveFirst([{ ...file("old.jpg"), is_duplicate: false }]);
    await tick();
    expect(document.querySelectorAll(".stage-row")).toHaveLength(0);
    expect(screen.queryByRole("button", { name: /^Upload \d/ })).toBeNull();
  });

  it("holds the target while a drop is scanned, and stages the drop into the event it was dropped on", async () => {
    await signedIn();
    scriptStaging();
    let scanned: (files: StagedFile[]) => void = () => {};
    fake.handle("stage_paths", () => new Promise((resolve) => (scanned = resolve)));
    await openUpload();
    act(() => fake.dropFiles(["/shoot"]));
    await tick();
    const select = screen.getByLabelText<HTMLSelectElement>("Target event");
    expect(select.disabled).toBe(true);
    scanned([file("a.jpg")]);
    await tick();
    await tick();
    expect(fake.callsOf("staged_add").map((a) => a.eventId)).toEqual(["ev-1"]);
    expect([select.disabled, document.querySelectorAll(".stage-row").length]).toEqual([false, 1]);
  });

  it("creates one collection for two quick Enters in its name field", async () => {
    await signedIn();
    scriptStaging();
    fake.reply("album_create", { id: 5, name: "Ceremony" });
    await openUpload();
    act(() => fireEvent.change(screen.getByLabelText("Target collection"), { target: { value: "__new__" } }));
    const name = screen.getByPlaceholderText("Ceremony");
    act(() => fireEvent.change(name, { target: { value: "Ceremony" } }));
    act(() => {
      fireEvent.keyDown(name, { key: "Enter" });
      fireEvent.keyDown(name, { key: "Enter" });
    });
    await tick();
    expect(fake.callsOf("album_create")).toHaveLength(1);
  });

  it("lists 200 of 230 jobs of the target event, by state, and counts the rest", async () => {
    const jobs = Array.from({ length: 230 }, (_, i) => job(i, i === 229 ? "uploading" : i % 2 ? "done" : "pending"));
    await signedIn({ jobs });
    scriptStaging();
    fake.reply("upload_queue_event", jobs);
    await openUpload();
    await tick();
    const group = document.querySelector(".up2-group.sel") as HTMLElement;
    const rows = group.querySelectorAll(".up3-row");
    expect(rows).toHaveLength(200);
    expect(rows[0].textContent).toContain("IMG_229.jpg");
    expect(rows[0].textContent).toContain("Uploading");
    expect(group.querySelector(".up3-more")?.textContent).toBe("+30 more in this event");
  });
});

describe("watched folders", () => {
  const info = (path: string, picked = 0): WatchInfo => ({
    path,
    canonical: path,
    event_id: "ev-1",
    event_name: "Harbour wedding",
    picked_up: picked,
    skipped: 0,
  });

  it("lets go of a chosen event that left the uploadable list while the dialog is open", async () => {
    const events = [
      { id: "ev-1", name: "Harbour wedding", is_uploadable: true },
      { id: "ev-2", name: "Spring portraits", is_uploadable: true },
    ];
    fake.reply("albums_list", { items: [] });
    fake.handle("start_watch", (args) => ({ ...info(String(args.path)), event_id: String(args.eventId) }));
    fake.reply("plugin:dialog|open", "/cards/A");
    const { stores } = renderScreen(<AutoImportCard />, { events, watches: [] });
    await press("Watch a folder");
    act(() => fireEvent.change(screen.getByLabelText("Event"), { target: { value: "ev-2" } }));
    act(() => stores.events.set({ events: events.slice(0, 1) }));
    await tick();
    await press("Choose folder…");
    await tick();
    expect(fake.callsOf("start_watch").map((c) => c.eventId)).toEqual(["ev-1"]);
  });

  it("starts chosen folders one after another, polls only while watches exist, and keeps a row whose stop failed", async () => {
    await signedIn();
    scriptStaging();
    const pending: { path: string; resolve: (w: WatchInfo) => void }[] = [];
    fake.handle("start_watch", (args) => new Promise<WatchInfo>((resolve) => pending.push({ path: String(args.path), resolve })));
    fake.handle("plugin:dialog|open", () => ["/cards/A", "/cards/B"]);
    let native: WatchInfo[] = [];
    fake.handle("list_watches", () => native);
    await openUpload();

    await tick(6000);
    expect(fake.callsOf("list_watches")).toHaveLength(0);

    await press("Watch a folder", document.querySelector(".autoimport") as HTMLElement);
    await press("Choose folder…");
    await tick();
    expect(pending.map((p) => p.path)).toEqual(["/cards/A"]);
    pending[0].resolve(info("/cards/A"));
    await tick();
    expect(pending.map((p) => p.path)).toEqual(["/cards/A", "/cards/B"]);
    pending[1].resolve(info("/cards/B"));
    await tick();
    expect(toasts()).toContain("success: Watching 2 folders → Harbour wedding");

    native = [info("/cards/A", 4), info("/cards/B")];
    await tick(2000);
    await tick();
    expect(fake.callsOf("list_watches")).toHaveLength(1);
    expect(document.querySelector(".autoimport")?.textContent).toContain("→ Harbour wedding · 4 picked up");

    // A subfolder the system refused to watch is named on the card at the next poll.
    native = [{ ...info("/cards/A", 4), unwatched_folders: [{ path: "/cards/A/locked", reason: "permission denied" }] }, info("/cards/B")];
    await tick(2000);
    await tick();
    expect(document.querySelector(".autoimport")?.textContent).toContain("→ Harbour wedding · 4 picked up · 1 subfolder not watched");

    // Files not whole yet are counted as waiting; those that waited too long are named.
    native = [{ ...info("/cards/A", 4), waiting: 2, not_complete: ["/cards/A/day 1/IMG_0003.CR3"] }, info("/cards/B")];
    await tick(2000);
    await tick();
    const waitingCard = document.querySelector(".autoimport") as HTMLElement;
    expect(waitingCard.textContent).toContain("→ Harbour wedding · 4 picked up · 2 waiting");
    expect(within(waitingCard).getByText("IMG_0003.CR3: not complete; not uploaded").title).toBe("/cards/A/day 1/IMG_0003.CR3");

    // A stop that failed: the row stays with the failure while the native side still lists it.
    fake.fail("stop_watch", "io error: busy");
    const card = document.querySelector(".autoimport") as HTMLElement;
    await press("Stop watching /cards/A → Harbour wedding", card);
    await tick();
    expect(toasts()).toContain("error: Couldn't stop watching: io error: busy");
    expect(card.textContent).toContain("/cards/A");
    expect(card.textContent).toContain("Couldn't stop watching: io error: busy");

    fake.reply("stop_watch", null);
    native = [];
    await press("Stop watching /cards/A → Harbour wedding", card);
    await press("Stop watching /cards/B → Harbour wedding", card);
    await tick();
    expect(card.querySelectorAll(".autoimport-row")).toHaveLength(0);
    const polls = fake.callsOf("list_watches").length;
    await tick(6000);
    expect(fake.callsOf("list_watches")).toHaveLength(polls);
  });
  it("watches into the event and collection chosen in the dialog; a new event empties the collection", async () => {
    await signedIn();
    scriptStaging();
    fake.handle("albums_list", (args) => ({ items: args.eventId === "ev-2" ? [{ id: 4, name: "Portraits" }] : [] }));
    fake.handle("plugin:dialog|open", () => ["/cards/C"]);
    fake.handle("start_watch", (args) => ({ ...info(String(args.path)), event_id: args.eventId, event_name: args.eventName }));
    fake.handle("list_watches", () => []);
    await openUpload();

    await press("Watch a folder", document.querySelector(".autoimport") as HTMLElement);
    const dialog = screen.getByRole("dialog");
    const select = (name: string) => within(dialog).getByRole<HTMLSelectElement>("combobox", { name });
    await fire(() => fireEvent.change(select("Event"), { target: { value: "ev-2" } }));
    await tick();
    await fire(() => fireEvent.change(select("Collection"), { target: { value: "4" } }));
    await fire(() => fireEvent.change(select("Event"), { target: { value: "ev-1" } }));
    await tick();
    expect(select("Collection").value).toBe("");
    await fire(() => fireEvent.change(select("Event"), { target: { value: "ev-2" } }));
    await tick();
    await fire(() => fireEvent.change(select("Collection"), { target: { value: "4" } }));
    await press("Choose folder…", dialog);
    await tick();
    expect(fake.callsOf("start_watch")).toEqual([
      { path: "/cards/C", eventId: "ev-2", eventName: "Spring portraits", albumId: 4, albumName: "Portraits" },
    ]);
    expect(toasts()).toContain("success: Watching 1 folder → Spring portraits / Portraits");
  });
});

describe("local preview cache", () => {
  it("runs at most six calls at once, keeps pictures within its bound dropping the least recently used, and asks again only for what it dropped", async () => {
    const answers: ((url: string) => void)[] = [];
    fake.handle("local_preview", () => new Promise<string>((resolve) => answers.push(resolve)));
    setPreviewCacheBound(250);
    const loads = ["a", "b", "c", "d", "e", "f", "g"].map((p) => loadLocalPreview(`/p/${p}.jpg`, 256));
    await tick();
    expect(answers).toHaveLength(6);
    answers[0]("x".repeat(100));
    await tick();
    expect(answers).toHaveLength(7);
    answers.slice(1).forEach((answer) => answer("x".repeat(100)));
    await Promise.all(loads);
    // Only the two most recently finished fit in 250 bytes.
    expect(previewCacheState()).toEqual({ keys: ["/p/f.jpg@256", "/p/g.jpg@256"], bytes: 200 });

    const calls = fake.callsOf("local_preview").length;
    void loadLocalPreview("/p/g.jpg", 256);
    expect(fake.callsOf("local_preview")).toHaveLength(calls);
    void loadLocalPreview("/p/a.jpg", 256);
    await tick();
    expect(fake.callsOf("local_preview")).toHaveLength(calls + 1);
  });

  it("is emptied when the session ends", async () => {
    fake.reply("local_preview", "data:image/jpeg;base64,AAAA");
    const world = await signedIn();
    await loadLocalPreview("/p/a.jpg", 2560);
    expect(previewCacheState().keys).toEqual(["/p/a.jpg@2560"]);
    world.expire();
    await tick(1500);
    await tick();
    expect(previewCacheState()).toEqual({ keys: [], bytes: 0 });
  });
});

describe("queue view", () => {
  // What the program sends: per-event counts, the running jobs, the totals, its pause and its rate.
  const progressOf = (jobs: QueueJob[], rate = 2, paused = false) => queueProgress(jobs, { rate_mbps: rate, paused });
  const meta = (g: Element | null) => g?.querySelector(".up2-group-head .tnum")?.textContent;

  it("applies a job list that answers after the next progress event went out", async () => {
    const answers: ((jobs: QueueJob[]) => void)[] = [];
    await signedIn({ jobs: [job(1, "uploading"), job(2, "pending")] });
    scriptStaging();
    fake.handle("upload_queue_event", () => new Promise((resolve) => answers.push(resolve)));
    await openUpload();
    answers.splice(0).forEach((give) => give([job(1, "uploading"), job(2, "pending")]));
    await tick();
    act(() => fake.emit("upload://progress", progressOf([job(1, "done"), job(2, "uploading")])));
    await tick();
    act(() => fake.emit("upload://progress", progressOf([job(1, "done"), job(2, "uploading", "ev-1", 50)])));
    await tick();
    expect(answers).toHaveLength(2);
    answers[0]([job(1, "done"), job(2, "uploading")]);
    await tick();
    expect(meta(document.querySelector(".up2-group.sel"))).toBe("1/2 · 50%");
    // The older answer may not replace a newer one that came first.
    answers[1]([job(1, "done"), job(2, "done")]);
    await tick();
    expect(meta(document.querySelector(".up2-group.sel"))).toBe("2/2 · 100%");
  });

  const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
  const stat = (label: string) =>
    [...document.querySelectorAll(".up3-stat")].find((s) => s.textContent?.endsWith(label))?.querySelector(".up3-stat-num")?.textContent;
  const head = () => [button("Pause").disabled, button("Resume").disabled, stat("Throughput"), stat("ETA")];

  it("shows a paused queue without speed or ETA, with only Resume enabled, on coming back to the screen", async () => {
    const jobs = [job(1, "uploading", "ev-1", 40, 5_000_000), job(2, "pending", "ev-1", 0, 5_000_000)];
    await signedIn({ jobs });
    scriptStaging();
    fake.reply("upload_queue_event", jobs);
    await openUpload();
    act(() => fake.emit("upload://progress", progressOf(jobs)));
    await tick();
    expect(head()).toEqual([false, true, "2.0 MB/s", "4s"]);
    await press("Pause");
    await tick();
    expect(head()).toEqual([true, false, "Paused", "—"]);
    // The pause is the program's: another screen and back, and the head still tells it.
    await press("Dashboard", nav());
    await tick();
    await openUpload();
    expect(head()).toEqual([true, false, "Paused", "—"]);
    await press("Resume");
    await tick();
    expect(head().slice(0, 2)).toEqual([false, true]);
  });

  it("shows the pause the program reports, and a queue the previous account paused as running for the next", async () => {
    const jobs = [job(1, "uploading", "ev-1", 40, 5_000_000), job(2, "pending", "ev-1", 0, 5_000_000)];
    await signedIn({ jobs });
    scriptStaging();
    fake.reply("upload_queue_event", jobs);
    await openUpload();
    // New jobs queued while paused stay "pending": the program's switch alone says the queue is held.
    act(() => fake.emit("upload://progress", progressOf(jobs, 2, true)));
    await tick();
    expect(head()).toEqual([true, false, "Paused", "—"]);
    act(() => fake.emit("upload://progress", progressOf([job(1, "done"), job(2, "pending", "ev-1", 0, 5_000_000)], 0)));
    await tick();
    expect(head()).toEqual([false, true, "—", "—"]);
  });

  it("says the event of jobs that failed again was deleted, and removes all its jobs on request", async () => {
    const refused = 'backend 404: {"detail":"event not found"}';
    const gone = [1, 2, 3].map((id) => ({ ...job(id, "failed", "ev-9"), event_name: "Old shoot", error: refused }));
    await signedIn({ jobs: gone });
    scriptStaging();
    fake.handle("upload_queue_event", (args) => (args.eventId === "ev-9" ? gone : []));
    fake.reply("remove_job", null);
    await openUpload();
    await fire(() => fake.emit("upload://progress", progressOf(gone)));
    await press(/Old shoot/);
    await tick();
    const note = screen.getByRole("note");
    expect(note.textContent).toContain("This event was deleted, so its uploads can't be sent.");
    expect(screen.queryByText(refused)).toBeNull();
    await press("Remove its uploads");
    await tick();
    expect(fake.callsOf("remove_job")).toEqual([{ jobId: "j-1" }, { jobId: "j-2" }, { jobId: "j-3" }]);
  });

  it("opens the failed jobs of an event that can no longer be chosen, to read and remove them", async () => {
    const gone = { ...job(7, "failed", "ev-9"), event_name: "Old shoot" };
    await signedIn({ jobs: [gone] });
    scriptStaging();
    fake.handle("upload_queue_event", (args) => (args.eventId === "ev-9" ? [gone] : []));
    fake.reply("remove_job", null);
    await openUpload();
    act(() => fake.emit("upload://progress", progressOf([gone])));
    await tick();
    await press(/Old shoot/);
    await tick();
    expect(screen.getByText("network error: reset")).toBeTruthy();
    await press("Remove from queue");
    await tick();
    expect(fake.callsOf("remove_job")).toEqual([{ jobId: "j-7" }]);
    expect(screen.getByLabelText<HTMLSelectElement>("Target event").value).toBe("ev-1");
  });
});

