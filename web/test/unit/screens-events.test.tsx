import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventSummary } from "../../src/api/types";
import type { EventUploadState } from "../../src/stores/useUploadInsights";
import { getPref } from "../../src/prefs/prefs";
import { scriptWorld, type WorldOptions } from "../../src/fake/world";
import { CreateEventModal, EventCard } from "../../src/screens/events";
import { press, renderPage, renderShell, tick } from "./harness";
import { fake } from "./setup";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function signedIn(options: WorldOptions = {}) {
  scriptWorld(fake, { signedIn: true, ...options });
  renderShell();
  await tick();
  await tick();
}

const stats = () =>
  [...document.querySelectorAll(".statcard")].map((c) => [
    c.querySelector(".statcard-label")?.textContent,
    c.querySelector(".statcard-value")?.textContent,
    c.querySelector(".statcard-hint")?.textContent,
    c.classList.contains("statcard-live"),
  ]);

describe("Dashboard", () => {
  it.each([
    {
      case: "a library on the service",
      storage: 1280,
      progress: null,
      rows: [
        ["Total uploaded", "1,280", "All-time photos & videos", false],
        ["Events", "2", "Your galleries", false],
        ["Uploading now", "0", "Survives sleep & restart", false],
        ["Avg speed", "—", "This session", false],
      ],
    },
    {
      case: "an empty library while uploads run",
      storage: 0,
      progress: { completed: 7, inFlight: 3, speed: 12.6 },
      rows: [
        ["Total uploaded", "7", "This session", false],
        ["Events", "2", "Your galleries", false],
        ["Uploading now", "3", "Keeps going in the background", true],
        ["Avg speed", "13 MB/s", "This session", false],
      ],
    },
  ])("shows its figures from the shared data: $case", async ({ storage, progress, rows }) => {
    await signedIn({ storage: { photos: 0, media: storage, videos: 0, events: 2, used_bytes: null, total_bytes: null } });
    if (progress) {
      fake.emit("upload://progress", {
        events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed: progress.completed, failed: 0, total: 10 }],
        jobs: [],
        in_flight: progress.inFlight,
        speed_mbps: progress.speed,
      });
      await tick();
    }
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome back, Ana");
    expect(stats()).toEqual(rows);
  });

  it("picks the first uploadable event over a stale default, and hands a drop to the Upload screen", async () => {
    localStorage.setItem("fennick.prefs", JSON.stringify({ defaultEventId: "ev-gone" }));
    const events: EventSummary[] = [
      { id: "ev-ro", name: "Viewing only", is_uploadable: false },
      { id: "ev-2", name: "Spring portraits", is_uploadable: true },
    ];
    await signedIn({ events });
    expect(screen.getByText("Drop onto “Spring portraits”")).toBeTruthy();
    expect(screen.getByLabelText<HTMLSelectElement>("Quick upload target event").value).toBe("ev-2");
    act(() => fake.dropFiles(["/card/DCIM"]));
    await tick();
    expect(document.querySelector(".tb-crumbs")?.textContent).toBe("Upload");
    expect(getPref("defaultEventId")).toBe("ev-gone");
  });

  it("without an uploadable event offers no upload and says a drop needs a target", async () => {
    await signedIn({ events: [{ id: "ev-ro", name: "Viewing only", is_uploadable: false }] });
    expect(screen.getByText("No event to upload to")).toBeTruthy();
    expect(screen.getByLabelText<HTMLSelectElement>("Quick upload target event").disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Choose folder" }).disabled).toBe(true);
    act(() => fake.dropFiles(["/card/DCIM"]));
    await tick();
    expect(document.querySelector(".toast-msg")?.textContent).toBe("Pick a target event first.");
  });
});

describe("Events screen", () => {
  it("filters by a search kept in the preferences, and counts all events", async () => {
    localStorage.setItem("fennick.prefs", JSON.stringify({ eventsQuery: "spring" }));
    await signedIn();
    await press("Events");
    expect(screen.getByText(/^2 events — open one/)).toBeTruthy();
    expect([...document.querySelectorAll(".evc-name")].map((n) => n.textContent)).toEqual(["Spring portraits"]);
    act(() => fireEvent.change(screen.getByLabelText("Search events"), { target: { value: "   " } }));
    expect(document.querySelectorAll(".evc")).toHaveLength(2);
    act(() => fireEvent.change(screen.getByLabelText("Search events"), { target: { value: "zzz" } }));
    expect(screen.getByText("No matching events")).toBeTruthy();
    expect(getPref("eventsQuery")).toBe("zzz");
  });

  it("creates an event through the dialog, which then opens at the top of the list", async () => {
    await signedIn();
    await press("Events");
    await press("Create event");
    act(() => fireEvent.change(screen.getByLabelText(/^Event name/), { target: { value: "  Dockside gala " } }));
    act(() => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: /^Create event$/ })));
    await tick();
    expect(fake.callsOf("create_event")[0].payload).toMatchObject({ name: "Dockside gala" });
    expect(document.querySelector(".tb-crumbs")?.textContent).toContain("Dockside gala");
    act(() => fireEvent.click(within(screen.getByRole("navigation", { name: "Primary" })).getByRole("button", { name: "Events" })));
    await tick();
    expect(document.querySelector(".evc-name")?.textContent).toBe("Dockside gala");
  });
});

const card = (event: EventSummary, live?: EventUploadState) =>
  render(<EventCard event={event} live={live} refreshKey={0} defaultCover={null} onOpen={() => {}} />);

describe("event card meta line", () => {
  const base: EventSummary = { id: "ev-9", name: "  harbour", is_uploadable: true };
  it.each([
    { case: "photos and videos", stats: { total_photos: 1, total_videos: 2 }, date: undefined, live: undefined, text: "1 photo · 2 videos", cls: null },
    { case: "only a media total", stats: { total_media: 5 }, date: undefined, live: undefined, text: "5 media", cls: null },
    { case: "grouped counts", stats: { total_photos: 1234, total_media: 1234 }, date: undefined, live: undefined, text: "1,234 photos", cls: null },
    { case: "no media, a date", stats: {}, date: "2025-03-05", live: undefined, text: "5 Mar 2025", cls: null },
    { case: "no media, no date", stats: {}, date: undefined, live: undefined, text: "Ready", cls: null },
    { case: "no media, bad date", stats: {}, date: "soon", live: undefined, text: "Ready", cls: null },
    { case: "uploading", stats: { total_photos: 3 }, date: undefined, live: { pct: 40, active: true, completed: 2, total: 5 }, text: "Uploading… 40%", cls: "is-uploading" },
    { case: "done before counts", stats: {}, date: undefined, live: { pct: 75, active: false, completed: 3, total: 4 }, text: "Uploaded 3/4", cls: "is-done" },
    { case: "done with counts", stats: { total_photos: 3 }, date: undefined, live: { pct: 75, active: false, completed: 3, total: 4 }, text: "3 photos", cls: "is-done" },
  ])("$case: $text", async ({ stats, date, live, text, cls }, ) => {
    fake.reply("event_stats", stats);
    card({ ...base, id: `ev-${text}`, date }, live);
    await tick();
    const meta = document.querySelector(".evc-meta")!;
    expect(meta.textContent).toBe(text);
    expect(meta.className).toBe(cls ? `evc-meta ${cls}` : "evc-meta");
    expect(document.querySelector(".evc-mono")?.textContent).toBe("H");
  });

  it("keeps what it showed when the count fails", async () => {
    fake.fail("event_stats", "backend 500: boom");
    card({ ...base, id: "ev-fail", date: "2025-03-05" });
    await tick();
    expect(document.querySelector(".evc-meta")?.textContent).toBe("5 Mar 2025");
  });
});

describe("create event dialog", () => {
  const openDialog = (onCreated = vi.fn()) => {
    renderPage(<CreateEventModal open onClose={() => {}} onCreated={onCreated} />);
    return onCreated;
  };
  const type = (label: string, value: string) =>
    act(() => fireEvent.change(screen.getByLabelText(new RegExp(`^${label}`)), { target: { value } }));

  it("sends the payload's keys in order, leaving out blank optional values", async () => {
    fake.reply("create_event", { event_id: "ev-new", name: "Quay wedding" });
    const onCreated = openDialog();
    type("Event name", " Quay wedding ");
    type("Location", "   ");
    type("Category", "sports");
    await press("Private");
    await press("Personal (face-only)");
    act(() => fireEvent.click(screen.getByRole("switch", { name: "Allow guest uploads" })));
    await press(/^Create event$/);
    await tick();
    const payload = fake.callsOf("create_event")[0].payload as Record<string, unknown>;
    expect(Object.keys(payload)).toEqual([
      "name",
      "access_type",
      "gallery_mode",
      "event_category",
      "allow_participant_upload",
      "timezone",
    ]);
    expect(payload).toMatchObject({ name: "Quay wedding", access_type: "private", gallery_mode: "personal_only", event_category: "sports", allow_participant_upload: true });
    expect(typeof payload.timezone).toBe("string");
    expect(onCreated).toHaveBeenCalledWith("ev-new", "Quay wedding");
    expect(document.querySelector(".toast-msg")?.textContent).toBe("Created “Quay wedding”.");
  });

  it("adds the date, location and description in order when given", async () => {
    fake.reply("create_event", { event_id: "ev-new", name: "N" });
    openDialog();
    type("Event name", "N");
    type("Event date", "2025-07-01");
    type("Location", " Pier 4 ");
    type("Description", " Bring a coat ");
    await press(/^Create event$/);
    await tick();
    const payload = fake.callsOf("create_event")[0].payload as Record<string, unknown>;
    expect(Object.keys(payload).slice(6)).toEqual(["event_date", "location_name", "description"]);
    expect([payload.event_date, payload.location_name, payload.description]).toEqual(["2025-07-01", "Pier 4", "Bring a coat"]);
  });

  it("with a blank name sends nothing; a failure shows the service's sentence, not the raw text", async () => {
    fake.fail("create_event", 'backend 422: {"detail":"An event with this name already exists"}');
    openDialog();
    type("Event name", "   ");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: /^Create event$/ }).disabled).toBe(true);
    act(() => fireEvent.keyDown(screen.getByLabelText(/^Event name/), { key: "Enter" }));
    expect(screen.getByText("Give the event a name.")).toBeTruthy();
    expect(fake.callsOf("create_event")).toHaveLength(0);
    type("Event name", "Dup");
    await press(/^Create event$/);
    await tick();
    expect(screen.getByText("An event with this name already exists")).toBeTruthy();
    expect(document.body.textContent).not.toContain("backend 422");
    expect(screen.getByLabelText<HTMLInputElement>(/^Event name/).value).toBe("Dup");
  });
});
