import { act, fireEvent, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "../../src/media";
import { setPref } from "../../src/prefs/prefs";
import { downloadBatch, rawOutcome, zipErrorText, zipFileName } from "../../src/screens/event/media/rules";
import { ZipExportDialog } from "../../src/screens/event/media/ZipExportDialog";
import { MediaTab } from "../../src/screens/event/parts/MediaTab";
import { createStores } from "../../src/stores/bundle";
import { press, renderScreen, tick, toasts } from "./harness";
import { fake } from "./setup";

const tile = (i: number) => document.querySelector(`.mtile[data-index="${i}"]`)!;
const menuItems = () => [...document.querySelectorAll(".ctxmenu-item")].map((b) => b.textContent);
const menu = (label: string) => act(() => fireEvent.click(screen.getByRole("menuitem", { name: label })));

const item = (id: number, extra: Partial<MediaItem> = {}): MediaItem => ({
  media_id: id,
  original_filename: `IMG_${id}.jpg`,
  photo: `http://127.0.0.1:9/m/${id}.jpg`,
  width: 3,
  height: 2,
  ...extra,
});

async function openTab(items: MediaItem[], local: { media_id: number; path: string }[] = []) {
  fake.handle("gallery_list", (args) => ({ items: Number(args.offset) === 0 ? items : [] }));
  fake.reply("resolve_local_originals", local);
  fake.reply("drag_preview_icon", "/data/drag-preview.png");
  // jsdom lays nothing out: the grid needs a width to pack its rows.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  renderScreen(<MediaTab eventId="ev-1" eventName="Harbour wedding" onCoverChanged={() => {}} />, { galleryZipExportEnabled: true });
  await tick();
  await tick();
}

/** Ctrl-clicks the tiles into the selection. */
function select(...indexes: number[]) {
  for (const i of indexes) act(() => fireEvent.click(tile(i), { ctrlKey: true }));
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("Media tab actions", () => {
  it("deletes three selected tiles in one batch without cull, after the confirmation", async () => {
    await openTab([item(1), item(2), item(3), item(4)]);
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fake.reply("batch_delete", { requested: 3, processed: 3, chunks: 1 });
    select(0, 1, 3);
    await press("Delete");
    expect(fake.callsOf("batch_delete")).toEqual([]);
    await press("Delete");
    await tick();
    expect(ask).toHaveBeenLastCalledWith("Delete 3 photos? You can restore from the Deleted tab.");
    expect(fake.callsOf("batch_delete")).toEqual([{ eventId: "ev-1", mediaIds: [1, 2, 4], cull: false }]);
    expect(document.querySelectorAll(".mtile")).toHaveLength(1);
    expect(toasts()).toContain("Deleted 3 — restore from the Deleted tab.");
  });

  it("runs one action at a time from the menu and the viewer too, and reloads after a failed delete", async () => {
    setPref("confirmDelete", false);
    await openTab([item(1), item(2), item(3)]);
    let answer: (v: unknown) => void = () => {};
    fake.handle("batch_delete", () => new Promise((_, reject) => (answer = reject)));
    act(() => fireEvent.contextMenu(tile(0), { clientX: 5, clientY: 5 }));
    menu("Delete 1");
    // The first delete is still running: a second from the menu or the viewer sends nothing.
    act(() => fireEvent.contextMenu(tile(1), { clientX: 5, clientY: 5 }));
    expect(screen.getByRole("menuitem", { name: "Delete 1" }).hasAttribute("disabled")).toBe(true);
    act(() => fireEvent.click(tile(1)));
    act(() => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" })));
    expect(fake.callsOf("batch_delete")).toHaveLength(1);
    const pagesBefore = fake.callsOf("gallery_list").length;
    answer('backend 500: {"detail":"partly done"}');
    await tick();
    expect(toasts()).toContain('Delete failed: backend 500: {"detail":"partly done"}');
    expect(fake.callsOf("gallery_list").length).toBeGreaterThan(pagesBefore);
  });

  it("after a failed delete reloads the gallery, keeps selected only what is still there", async () => {
    setPref("confirmDelete", false);
    await openTab([item(1), item(2), item(3)]);
    fake.fail("batch_delete", "backend 500: boom");
    select(0, 1, 2);
    expect(document.querySelector(".tabpane-bar .tnum")?.textContent).toBe("3 loaded · 3 selected");
    fake.handle("gallery_list", (args) => ({ items: Number(args.offset) === 0 ? [item(1), item(3)] : [] }));
    await press("Delete");
    await tick();
    await tick();
    expect(document.querySelectorAll(".mtile")).toHaveLength(2);
    expect(document.querySelector(".tabpane-bar .tnum")?.textContent).toBe("2 loaded · 2 selected");
  });

  it("downloads two selected photos, leaving out one without a link and counting it as failed", async () => {
    await openTab([item(1), item(2, { photo: null }), item(3)]);
    fake.reply("plugin:dialog|open", "/tmp/out");
    fake.reply("download_selected", { saved: 2, failed: 0, dir: "/tmp/out" });
    select(0, 1, 2);
    await press("Download");
    await tick();
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({ options: { directory: true, multiple: false } });
    expect(fake.callsOf("download_selected")).toEqual([
      {
        eventId: "ev-1",
        destDir: "/tmp/out",
        items: [
          { media_id: 1, url: "http://127.0.0.1:9/m/1.jpg", filename: "IMG_1.jpg" },
          { media_id: 3, url: "http://127.0.0.1:9/m/3.jpg", filename: "IMG_3.jpg" },
        ],
      },
    ]);
    expect(toasts()).toEqual(["Saved 2 files, 1 failed."]);
  });

  it("offers the menu's entries by the right-clicked list", async () => {
    await openTab([item(1, { has_raw: true }), item(2), item(3, { has_raw: true })]);
    act(() => fireEvent.contextMenu(tile(1), { clientX: 5, clientY: 5 }));
    expect(menuItems()).toEqual(["Download 1", "Add 1 to album…", "Set as event cover", "Delete 1"]);
    select(0, 2);
    act(() => fireEvent.contextMenu(tile(0), { clientX: 5, clientY: 5 }));
    expect(menuItems()).toEqual(["Download 3", "Download 2 RAW", "Add 3 to album…", "Delete 3"]);
  });

  it("drags the one local original of three selected tiles and says the rest are not on this computer", async () => {
    await openTab([item(1), item(2), item(3)], [{ media_id: 2, path: "/home/ana/shoot/IMG_2.JPG" }]);
    expect(toasts()).toEqual(["Tip: drag a photo straight into your file manager or Lightroom to save the original."]);
    expect(tile(1).getAttribute("title")).toBe("Drag into your file manager or Lightroom · right-click to download");
    fake.reply("plugin:drag|start_drag", null);
    select(0, 1, 2);
    act(() => fireEvent.dragStart(tile(1)));
    await tick();
    expect(fake.callsOf("plugin:drag|start_drag")[0]).toMatchObject({
      item: ["/home/ana/shoot/IMG_2.JPG"],
      image: "/home/ana/shoot/IMG_2.JPG",
      options: { mode: "copy" },
    });
    expect(toasts()).toContain("Dragged 1 of 3 — the rest aren't on this computer. Use Download to save them.");
  });
});

describe("Media tab filters and albums", () => {
  it("asks the service again only for another media type, and keeps the filters per event", async () => {
    const kept = vi.fn();
    fake.handle("gallery_list", (args) => ({ items: args.mediaType === "video" ? [] : [item(1, { has_raw: true }), item(22)] }));
    fake.reply("resolve_local_originals", []);
    fake.reply("drag_preview_icon", "/data/drag-preview.png");
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    const stores = createStores({ galleryZipExportEnabled: false });
    stores.drafts.setGalleryFilters("ev-1", { query: "", mediaType: "all", rawOnly: true });
    const remember = stores.drafts.setGalleryFilters;
    stores.drafts.setGalleryFilters = (eventId, chosen) => {
      kept(eventId, chosen);
      remember(eventId, chosen);
    };
    renderScreen(<MediaTab eventId="ev-1" eventName="" onCoverChanged={() => {}} />, {}, stores);
    await tick();
    expect(screen.getByText("1 of 2 loaded")).toBeTruthy();
    act(() => fireEvent.change(screen.getByLabelText("Search loaded filenames"), { target: { value: " img_2 " } }));
    expect(screen.getByText("No matches in the loaded photos")).toBeTruthy();
    await press("RAW");
    expect(screen.getByText("1 of 2 loaded")).toBeTruthy();
    expect(fake.callsOf("gallery_list")).toHaveLength(1);
    expect(kept).toHaveBeenLastCalledWith("ev-1", { query: " img_2 ", mediaType: "all", rawOnly: false });
    await press("Videos");
    await tick();
    expect(fake.callsOf("gallery_list").at(-1)).toMatchObject({ mediaType: "video", offset: 0, limit: 60 });
    expect(screen.getByRole("heading", { name: "No videos in this event" })).toBeTruthy();
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Clear filters" })[0]));
    await tick();
    expect(screen.getByText("2 loaded")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Download all" })).toBeNull();
  });

  it("creates an album and adds the selection to it, then empties the selection", async () => {
    await openTab([item(1), item(2)]);
    fake.reply("albums_list", { items: [{ id: 5, name: "Highlights", media_count: 1 }] });
    fake.reply("album_create", { id: 9 });
    fake.reply("album_add_media", { added: [1, 2] });
    select(0, 1);
    await press("Add to album");
    await tick();
    expect(screen.getByRole("heading", { name: "Add 2 photos to album" })).toBeTruthy();
    expect(screen.getByText("Highlights")).toBeTruthy();
    expect(screen.getByText("1 photo")).toBeTruthy();
    await press("New album");
    act(() => fireEvent.change(screen.getByPlaceholderText("New album name"), { target: { value: "  Dance floor " } }));
    await press("Create & add");
    await tick();
    expect(fake.callsOf("album_create")).toEqual([{ eventId: "ev-1", name: "Dance floor", description: null }]);
    expect(fake.callsOf("album_add_media")).toEqual([{ eventId: "ev-1", albumId: 9, mediaIds: [1, 2] }]);
    expect(toasts()).toContain("Added 2 photos to the album.");
    expect(screen.queryByRole("toolbar", { name: "Selection actions" })).toBeNull();
  });
});

describe("Media tab rules", () => {
  it.each([
    { saved: 3, skipped: 2, failed: 1, kind: "error", text: "Saved 3 RAWs · 2 had no RAW · 1 failed." },
    { saved: 1, skipped: 0, failed: 0, kind: "success", text: "Saved 1 RAW." },
    { saved: 0, skipped: 4, failed: 0, kind: "info", text: "Saved 0 RAWs · 4 had no RAW." },
    { saved: 0, skipped: 0, failed: 2, kind: "error", text: "Saved 0 RAWs · 2 failed." },
  ])("RAW toast: $text", ({ saved, skipped, failed, kind, text }) => {
    expect(rawOutcome({ saved, skipped, failed })).toEqual({ kind, text });
  });

  it.each([
    { name: "Harbour wedding", file: "Harbour_wedding.zip" },
    { name: "Maya / Tom", file: "Maya_Tom.zip" },
    { name: "Café Noël", file: "Caf_No_l.zip" },
    { name: "", file: "gallery.zip" },
    { name: "a.b-c_d", file: "a.b-c_d.zip" },
    { name: "x".repeat(70), file: `${"x".repeat(60)}.zip` },
  ])("ZIP file name of “$name”", ({ name, file }) => {
    expect(zipFileName(name)).toBe(file);
  });

  it.each([
    { info: { status: 429, code: "export_rate_limited", message: null, retryAfterSeconds: 7200 }, text: "You can download the whole gallery once a day — try again in 2h." },
    { info: { status: 413, code: "export_too_large_count", message: null, limit: 5000, actual: 6200 }, text: "Gallery too large to ZIP (6200 of max 5000 photos). Download in smaller batches." },
    { info: { status: 404, code: null, message: null }, text: "Whole-gallery download isn't enabled for this event." },
    { info: { status: 500, code: null, message: null }, text: "Couldn't prepare the download. Please try again." },
  ])("ZIP error text: $text", ({ info, text }) => {
    expect(zipErrorText(info)).toBe(text);
  });

  it("keeps the loaded order of a download batch and skips ids not loaded", () => {
    expect(downloadBatch([item(1), item(2, { photo: "" })], [9, 2, 1])).toEqual({
      items: [{ media_id: 1, url: "http://127.0.0.1:9/m/1.jpg", filename: "IMG_1.jpg" }],
      withoutUrl: 1,
    });
  });
});

describe("Whole-gallery ZIP", () => {
  function Harness() {
    const [open, setOpen] = useState(true);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          reopen
        </button>
        <ZipExportDialog open={open} onClose={() => setOpen(false)} eventId="ev-1" eventName="Harbour wedding" />
      </>
    );
  }

  async function prepare() {
    fake.reply("export_zip_start", { job_id: 77, media_count: 12 });
    renderScreen(<Harness />, { galleryZipExportEnabled: true });
    await press("Prepare download");
  }
  const polls = () => fake.callsOf("export_zip_status").length;

  it("tolerates five failed polls in a row and ends at the sixth", async () => {
    let n = 0;
    fake.handle("export_zip_status", () => {
      n++;
      if (n === 1) throw "backend 502: down";
      if (n === 2) return { status: "preparing", media_count: 12 };
      throw 'backend 500: {"detail":"still down"}';
    });
    await prepare();
    await tick(2500);
    expect(polls()).toBe(2);
    await tick(2500 * 5);
    expect(polls()).toBe(7);
    expect(screen.getByText(/^12 photos — this can take a moment/)).toBeTruthy();
    await tick(2500);
    expect(polls()).toBe(8);
    expect(screen.getByText("Couldn't prepare the download")).toBeTruthy();
    expect(screen.getByText("still down")).toBeTruthy();
    await tick(2500 * 3);
    expect(polls()).toBe(8);
  });

  it("ends with a failure, not a spinner, when the start answer names no job", async () => {
    fake.reply("export_zip_start", { media_count: 12 });
    renderScreen(<Harness />, { galleryZipExportEnabled: true });
    await press("Prepare download");
    await tick();
    expect(screen.getByText("Couldn't prepare the download")).toBeTruthy();
    expect(screen.getByText("The export could not be started. Please try again.")).toBeTruthy();
    expect(polls()).toBe(0);
  });

  it("ends at once on a 404 and stops polling when closed", async () => {
    fake.fail("export_zip_status", "backend 404: gone");
    await prepare();
    await tick();
    expect(polls()).toBe(1);
    expect(screen.getByText("Whole-gallery download isn't enabled for this event.")).toBeTruthy();

    await press("Try again");
    fake.reply("export_zip_status", { status: "preparing" });
    await press("Prepare download");
    await tick();
    expect(polls()).toBe(2);
    await press("Cancel");
    await tick(2500 * 4);
    expect(polls()).toBe(2);
  });

  it("saves a ready ZIP under the event's name, and a cancelled picker leaves it ready", async () => {
    fake.reply("export_zip_status", { status: "ready", media_count: 12, skipped_count: 1, download_url: "http://127.0.0.1:9/z.zip" });
    fake.reply("plugin:dialog|open", null);
    await prepare();
    await tick();
    expect(screen.getByText("Your ZIP is ready")).toBeTruthy();
    expect(screen.getByText("12 photos · 1 skipped")).toBeTruthy();
    fake.reply("plugin:dialog|open", "/tmp/zips");
    fake.reply("download_url_to", { saved_path: "/tmp/zips/Harbour_wedding.zip", bytes: 10 });
    await press("Choose folder & save");
    await tick();
    expect(fake.callsOf("download_url_to")).toEqual([
      { url: "http://127.0.0.1:9/z.zip", destDir: "/tmp/zips", filename: "Harbour_wedding.zip" },
    ]);
    expect(screen.getByText("/tmp/zips/Harbour_wedding.zip")).toBeTruthy();
    expect(toasts()).toEqual(["Gallery ZIP saved."]);
  });
});
