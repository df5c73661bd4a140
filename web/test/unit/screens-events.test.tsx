import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventSummary } from "../../src/api/types";
import type { EventUploadState } from "../../src/stores/useUploadInsights";
import { getPref } from "../../src/prefs/prefs";
import { queueProgress, scriptWorld, WORLD_EMAIL, WORLD_PASSWORD, type WorldOptions } from "../../src/fake/world";
import { CreateEventModal, EventCard } from "../../src/screens/events";
import { fire, press, renderPage, renderShell, tick } from "./harness";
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
      progress: { completed: 7, inFlight: 3, speed: 1.4, rate: 12.6 },
      rows: [
        ["Total uploaded", "7", "This session", false],
        ["Events", "2", "Your galleries", false],
        ["Uploading now", "3", "Keeps going in the background", true],
        ["Avg speed", "13 MB/s", "This session", false],
      ],
    },
    {
      case: "uploads that ended: no speed stays behind",
      storage: 0,
      progress: { completed: 10, inFlight: 0, speed: 20, rate: 20 },
      rows: [
        ["Total uploaded", "10", "This session", false],
        ["Events", "2", "Your galleries", false],
        ["Uploading now", "0", "Survives sleep & restart", false],
        ["Avg speed", "—", "This session", false],
      ],
    },
  ])("shows its figures from the shared data: $case", async ({ storage, progress, rows }) => {
    await signedIn({ storage: { photos: 0, media: storage, videos: 0, events: 2, used_bytes: null, total_bytes: null } });
    if (progress) {
      await fire(() =>
        fake.emit("upload://progress", {
          events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed: progress.completed, failed: 0, total: 10 }],
          jobs: [],
          in_flight: progress.inFlight,
          speed_mbps: progress.speed,
          totals: { total: 10, queued: 10 - progress.completed - progress.inFlight, uploading: progress.inFlight, done: progress.completed, failed: 0, all_bytes: 0, queued_bytes: 0, done_bytes: 0, paused: 0 },
          paused: false,
          rate_mbps: progress.rate,
        }),
      );
      await tick();
    }
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome back, Ana");
    expect(stats()).toEqual(rows);
  });

  it.each([
    { role: "attendee", name: "Your events", plan: "Organiser", heading: "Welcome back, there", label: "Guest" },
    { role: "organizer", name: "Your events", plan: "Organiser", heading: "Welcome back, there", label: "Organiser" },
    { role: "attendee", name: "Gus Guest", plan: "Organiser", heading: "Welcome back, Gus", label: "Guest" },
  ])("greets a $role account named $name by what is known and names its role", async ({ role, name, plan, heading, label }) => {
    await signedIn({ claims: { role, user_id: "u-9" }, profile: { name, plan, total_events: 0, total_photos: 0, is_photographer: false } });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
    expect(document.querySelector(".tb-plan")?.textContent).toBe(label);
  });

  it("shows the next account none of the figures the previous one uploaded", async () => {
    await signedIn({ storage: { photos: 0, media: 0, videos: 0, events: 2, used_bytes: null, total_bytes: null } });
    const done = Array.from({ length: 47 }, (_, i) => ({
      id: `j-${i}`, event_id: "ev-1", event_name: "Harbour wedding", filename: `IMG_${i}.jpg`, state: "done" as const,
      pct: 100, error: null, abs_path: `/c/IMG_${i}.jpg`, ext: "jpg", size_bytes: 1, duplicate: false,
    }));
    act(() => fake.emit("upload://progress", queueProgress(done, { rate_mbps: 20, speed_mbps: 20 })));
    await tick();
    expect(stats()[0]).toEqual(["Total uploaded", "47", "This session", false]);
    await press(/Ana Lopez Studio/);
    await act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Sign out" })));
    await tick();
    await press("Email");
    act(() => {
      fireEvent.change(screen.getByLabelText(/^Email/), { target: { value: WORLD_EMAIL } });
      fireEvent.change(screen.getByLabelText("Password"), { target: { value: WORLD_PASSWORD } });
    });
    await press("Sign in");
    await tick();
    await tick();
    expect([stats()[0], stats()[3]]).toEqual([
      ["Total uploaded", "0", "This session", false],
      ["Avg speed", "—", "This session", false],
    ]);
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
    await fire(() => fake.dropFiles(["/card/DCIM"]));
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

  it("says the service cannot be reached after a refresh that got no answer, with the transport's words folded away and no count", async () => {
    await signedIn();
    await press("Events");
    const failure = "network error: error sending request: Failed to connect to 127.0.0.1 port 36295 after 0 ms: Couldn't connect to server";
    fake.fail("list_events", failure);
    await press("Refresh");
    await tick();
    const alert = screen.getByRole("alert");
    expect(alert.querySelector(".emptystate-msg")?.textContent).toBe("Can't reach Fennick. Check your connection and try again.");
    const detail = alert.querySelector("details");
    expect([detail?.open, detail?.textContent]).toEqual([false, `Details${failure}`]);
    expect(document.querySelector(".page-sub")).toBeNull();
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

  it("reads the library's counts again after an event is made, so the sidebar counts it", async () => {
    await signedIn();
    let events = 2;
    fake.handle("storage_usage", () => ({ photos: 1200, media: 1280, videos: 80, events, used_bytes: null, total_bytes: null }));
    fake.handle("create_event", () => {
      events++;
      return { event_id: "ev-3", name: "Dockside gala" };
    });
    await press("Events");
    await tick();
    const counts = () => document.querySelector(".sidebar")?.textContent?.match(/[\d,]+ media · [\d,]+ events/)?.[0];
    expect(counts()).toBe("1,280 media · 2 events");
    await press("Create event");
    act(() => fireEvent.change(screen.getByLabelText(/^Event name/), { target: { value: "Dockside gala" } }));
    act(() => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: /^Create event$/ })));
    await tick();
    await tick();
    expect(counts()).toBe("1,280 media · 3 events");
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
    { case: "uploading", stats: { total_photos: 3 }, date: undefined, live: { pct: 40, active: true, completed: 2, total: 5, held: false }, text: "Uploading… 40%", cls: "is-uploading" },
    { case: "held by a pause", stats: { total_photos: 3 }, date: undefined, live: { pct: 0, active: true, completed: 0, total: 12, held: true }, text: "Queued (paused)", cls: "is-uploading" },
    { case: "done before counts", stats: {}, date: undefined, live: { pct: 75, active: false, completed: 3, total: 4, held: false }, text: "Uploaded 3/4", cls: "is-done" },
    { case: "done with counts", stats: { total_photos: 3 }, date: undefined, live: { pct: 75, active: false, completed: 3, total: 4, held: false }, text: "3 photos", cls: "is-done" },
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
