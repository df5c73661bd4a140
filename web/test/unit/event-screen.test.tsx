import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventScreen } from "../../src/screens/event/EventScreen";
import type { EventDetail } from "../../src/screens/event/parts/contract";
import { coverFileName, formFromRecord, updatePayload } from "../../src/screens/event/rules";
import { useNav } from "../../src/nav/NavProvider";
import { press, renderScreen, tick, toasts } from "./harness";
import type { QueueJob } from "../../src/api/types";
import { queueProgress } from "../../src/fake/world";
import { fake } from "./setup";

const tabs = () => screen.queryAllByRole("tab").map((t) => t.firstChild?.textContent);
const activeTab = () => screen.getByRole("tab", { selected: true }).firstChild?.textContent;

const RECORD: EventDetail = {
  event_id: "ev-1",
  name: "Harbour wedding",
  event_date: "2025-06-14T10:00:00Z",
  event_category: "wedding",
  access_type: "public",
  gallery_mode: "full",
  location_name: "The Old Boathouse",
  description: "Sea air",
  allow_participant_upload: false,
  join_code: "K7Q2",
  can_manage: true,
  can_delete: true,
};

/** How often the page's events were read again (the screen asks the events store). */
const eventReloads = () => fake.callsOf("list_events").length;

function RouteProbe() {
  return <span data-testid="route">{useNav().route.name}</span>;
}

async function open(record: Partial<EventDetail> | null, initialTab?: string, failure?: string, script?: () => void) {
  if (failure) fake.fail("event_detail", failure);
  else fake.reply("event_detail", { ...RECORD, ...record });
  fake.reply("event_stats", { total_photos: 40, total_videos: 2, unique_faces: 7 });
  fake.reply("gallery_list", { items: [] });
  script?.();
  fake.reply("resolve_local_originals", []);
  fake.reply("drag_preview_icon", "/data/drag-preview.png");
  renderScreen(
    <>
      <EventScreen eventId="ev-1" eventName="From the card" initialTab={initialTab} />
      <RouteProbe />
    </>,
    { isPhotographer: false, isCrew: false, galleryZipExportEnabled: false, events: [], watches: [] },
  );
  await tick();
  await tick();
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("Event screen", () => {
  it("counts a deleted photo out of the Media tab at once, and so does every count of the library", async () => {
    let photos = 10;
    // jsdom lays nothing out: the grid needs a width to pack its rows.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const photo = { media_id: 5, original_filename: "IMG_5.jpg", photo: "http://127.0.0.1:9/5.jpg", width: 3, height: 2 };
    await open(null, undefined, undefined, () => {
      fake.handle("event_stats", () => ({ total_photos: photos, total_videos: 0, unique_faces: 0 }));
      fake.handle("gallery_list", (args) => ({ items: Number(args.offset) === 0 ? [photo] : [] }));
    });
    fake.handle("batch_delete", () => {
      photos--;
      return { requested: 1, processed: 1, chunks: 1 };
    });
    expect(screen.getByRole("tab", { name: /Media/ }).querySelector(".tab-count")?.textContent).toBe("10");
    const storageReads = fake.callsOf("storage_usage").length;
    act(() => fireEvent.click(document.querySelector(".mtile")!, { ctrlKey: true }));
    await press("Delete");
    await tick();
    await tick();
    expect(screen.getByRole("tab", { name: /Media/ }).querySelector(".tab-count")?.textContent).toBe("9");
    expect(fake.callsOf("storage_usage").length).toBe(storageReads + 1);
  });

  it.each([
    { manage: false, del: false, shown: ["Media", "Albums", "People", "Insights"] },
    { manage: false, del: true, shown: ["Media", "Albums", "People", "Selections", "Insights"] },
    { manage: true, del: false, shown: ["Media", "Albums", "People", "Crew", "Guests", "Deleted", "Insights", "Review & cull", "Design"] },
    {
      manage: true,
      del: true,
      shown: ["Media", "Albums", "People", "Selections", "Crew", "Guests", "Deleted", "Insights", "Review & cull", "Design"],
    },
  ])("shows the tabs of its rights in order: manage $manage, delete $del", async ({ manage, del, shown }) => {
    await open({ can_manage: manage, can_delete: del });
    expect(tabs()).toEqual(shown);
    expect(screen.queryByRole("button", { name: "Import" }) !== null).toBe(manage);
    expect(screen.queryByRole("button", { name: "Cull" }) !== null).toBe(manage);
  });

  it("draws the header from the record, counts the tabs and copies the join code without the #", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    await open({});
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Harbour wedding");
    expect([...document.querySelectorAll(".ed-meta .chip")].map((c) => c.textContent)).toEqual([
      "14 Jun 2025",
      "wedding",
      "public",
    ]);
    expect(screen.getAllByRole("tab").map((t) => t.textContent).slice(0, 3)).toEqual(["Media42", "Albums", "People7"]);
    await act(async () => fireEvent.click(screen.getByTitle("Copy join code")));
    expect(writeText).toHaveBeenCalledWith("K7Q2");
    expect(toasts()).toEqual(["Join code copied."]);
  });

  it.each([
    { initial: "design", record: { can_manage: false }, lands: "Media" },
    { initial: "selections", record: { can_delete: false }, lands: "Media" },
    { initial: "design", record: {}, lands: "Design" },
  ])("guards the initial tab $initial as soon as the record has loaded", async ({ initial, record, lands }) => {
    await open(record, initial);
    expect(activeTab()).toBe(lands);
  });

  it("the Cull button makes the cull tab active", async () => {
    await open({});
    await press("Cull");
    expect(activeTab()).toBe("Review & cull");
  });

  it.each([
    { failure: 'forbidden: {"detail":"not yours"}', title: "You no longer have access to this event" },
    { failure: "backend 404: gone", title: "Something went wrong" },
  ])("a first load that fails shows its state: $title", async ({ failure, title }) => {
    await open(null, undefined, failure);
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    if (title.startsWith("You no longer")) {
      await press("Back to events");
      expect(screen.getByTestId("route").textContent).toBe("events");
    }
  });
});

describe("Edit event form", () => {
  it("puts the payload's keys in order, trims, sends cleared texts and leaves out an empty date", async () => {
    const form = { ...formFromRecord({ ...RECORD, access_type: undefined }), name: "  New name ", location: "  ", date: "" };
    const payload = updatePayload(form);
    expect(Object.keys(payload)).toEqual([
      "name",
      "access_type",
      "gallery_mode",
      "event_category",
      "allow_participant_upload",
      "location_name",
      "description",
    ]);
    expect(payload).toMatchObject({ name: "New name", access_type: "private", location_name: "", description: "Sea air" });
    expect(updatePayload({ ...form, date: "2025-07-01" }).event_date).toBe("2025-07-01");
    expect(formFromRecord({ event_id: "x" })).toMatchObject({ category: "other", access: "private", galleryMode: "full", date: "" });
  });

  it("saves through the form, reloads the record, the counts and the events, and shows a refusal under the name", async () => {
    await open({});
    await press("Edit");
    const name = screen.getByDisplayValue("Harbour wedding");
    fake.fail("update_event", 'forbidden: {"detail":"not yours"}');
    act(() => fireEvent.change(name, { target: { value: "Harbour wedding II" } }));
    await press("Save changes");
    expect(screen.getByRole("alert").textContent).toBe('forbidden: {"detail":"not yours"}');
    fake.reply("update_event", { event_id: "ev-1" });
    act(() => fireEvent.keyDown(name, { key: "Enter" }));
    await tick();
    expect(fake.callsOf("update_event")[1]).toEqual({
      eventId: "ev-1",
      payload: {
        name: "Harbour wedding II",
        access_type: "public",
        gallery_mode: "full",
        event_category: "wedding",
        allow_participant_upload: false,
        location_name: "The Old Boathouse",
        description: "Sea air",
        event_date: "2025-06-14",
      },
    });
    expect(toasts()).toContain("Event updated.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.callsOf("event_detail")).toHaveLength(2);
    expect(fake.callsOf("event_stats")).toHaveLength(2);
    expect(eventReloads()).toBe(1);
  });

  it.each([
    { path: "C:\\Users\\Ana\\My Pictures\\cover shot.JPG", name: "cover shot.JPG" },
    { path: "/home/ana/Pictures/", name: "cover.jpg" },
    { path: "D:\\shoots\\", name: "cover.jpg" },
    { path: "plain.png", name: "plain.png" },
  ])("asks for an upload URL named after the picked file: $path", ({ path, name }) => {
    expect(coverFileName(path)).toBe(name);
  });

  it.each([
    { fails: null, calls: ["cover_upload_url", "upload_cover_file", "update_event"], toast: "Cover updated." },
    { fails: "cover_upload_url", calls: ["cover_upload_url"], toast: "Cover upload failed: backend 500: no" },
    { fails: "upload_cover_file", calls: ["cover_upload_url", "upload_cover_file"], toast: "Cover upload failed: backend 500: no" },
  ])("runs the cover chain in order and stops at the first failure: $fails", async ({ fails, calls, toast }) => {
    await open({});
    await press("Edit");
    fake.reply("plugin:dialog|open", "C:\\Users\\Ana\\cover 1.jpg");
    fake.reply("cover_upload_url", { upload_url: "http://127.0.0.1:9/put?sig=x", cover_image_key: "covers/ev-1.jpg" });
    fake.reply("upload_cover_file", { uploaded: true });
    fake.reply("update_event", { cover_image_url: "http://127.0.0.1:9/covers/ev-1.jpg" });
    if (fails) fake.fail(fails, "backend 500: no");
    await press("Upload cover");
    await tick();
    const chain = ["cover_upload_url", "upload_cover_file", "update_event"];
    expect(fake.calls.map((c) => c.cmd).filter((c) => chain.includes(c))).toEqual(calls);
    expect(fake.callsOf("cover_upload_url")[0]).toEqual({ eventId: "ev-1", filename: "cover 1.jpg" });
    if (!fails) {
      expect(fake.callsOf("upload_cover_file")[0]).toEqual({
        uploadUrl: "http://127.0.0.1:9/put?sig=x",
        filePath: "C:\\Users\\Ana\\cover 1.jpg",
      });
      expect(fake.callsOf("update_event")[0]).toEqual({ eventId: "ev-1", payload: { cover_image_key: "covers/ev-1.jpg" } });
      expect(fake.callsOf("event_detail")).toHaveLength(2);
    }
    expect(toasts()).toContain(toast);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("says so when the cover file dialog cannot open, and sends nothing", async () => {
    await open({});
    await press("Edit");
    fake.fail("plugin:dialog|open", "dialog: no portal");
    await press("Upload cover");
    await tick();
    expect(toasts()).toContain("Couldn't open picker: dialog: no portal");
    expect(fake.callsOf("cover_upload_url")).toHaveLength(0);
  });

  it("names the uploads still queued for the event that a delete leaves unsent", async () => {
    const queued = (id: number, state: QueueJob["state"], event = "ev-1") =>
      ({ id: `j-${id}`, event_id: event, event_name: "x", filename: `IMG_${id}.jpg`, state, pct: 0, error: null, abs_path: `/c/${id}`, ext: "jpg", size_bytes: 1 }) as QueueJob;
    const jobs = [queued(1, "pending"), queued(2, "failed"), queued(3, "uploading"), queued(4, "done"), queued(5, "pending", "ev-2")];
    fake.reply("upload_snapshot", queueProgress(jobs));
    await open({});
    await press("Edit");
    await tick();
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    await press("Delete event");
    expect(ask).toHaveBeenCalledWith(
      "Delete “Harbour wedding”? This removes the gallery, its photos, and all access. This can't be undone. 3 queued uploads to it will not be sent.",
    );
  });

  it.each([
    { confirm: false, answer: null, sent: 0, toast: null },
    { confirm: true, answer: 'forbidden: {"detail":"owner only"}', sent: 1, toast: "Only the event owner can delete this event." },
    { confirm: true, answer: "backend 500: boom", sent: 1, toast: "Delete failed: backend 500: boom" },
    { confirm: true, answer: "ok", sent: 1, toast: "Event deleted." },
  ])("deletes only after the confirmation: confirm $confirm, answer $answer", async ({ confirm, answer, sent, toast }) => {
    await open({});
    await press("Edit");
    const ask = vi.spyOn(window, "confirm").mockReturnValue(confirm);
    if (answer === "ok") fake.reply("delete_event", null);
    else if (answer) fake.fail("delete_event", answer);
    await press("Delete event");
    await tick();
    expect(ask).toHaveBeenCalledWith(
      "Delete “Harbour wedding”? This removes the gallery, its photos, and all access. This can't be undone.",
    );
    expect(fake.callsOf("delete_event")).toHaveLength(sent);
    if (toast) expect(toasts()).toContain(toast);
    if (answer === "ok") {
      expect(screen.getByTestId("route").textContent).toBe("events");
      expect(eventReloads()).toBeGreaterThan(0);
    } else expect(screen.getByRole("dialog")).toBeTruthy();
  });
});
