// What one upload-progress event redraws: the queue view and the counters that show it, and
// none of the screens that show no progress (Event with its cull view, Settings); the screens
// that show progress in one child (Upload, Dashboard, Events) redraw only that child.
import { act, fireEvent, screen } from "@testing-library/react";
import { createElement, Profiler, type FunctionComponent, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UploadProgress } from "../../src/api/types";
import type { MediaItem } from "../../src/media";
import { scriptWorld } from "../../src/fake/world";
import { fire, renderShell, tick } from "./harness";
import { fake } from "./setup";

type Counted = "queue" | "event" | "cull" | "settings" | "sidebar" | "upload" | "dashboard" | "events";
const renders = vi.hoisted(
  (): Record<Counted, number> => ({ queue: 0, event: 0, cull: 0, settings: 0, sidebar: 0, upload: 0, dashboard: 0, events: 0 }),
);

/**
 * The component as the page uses it, inside a profiler that counts every commit of its tree:
 * a redraw the component makes itself (a store it reads changed) counts as well as one its
 * parent makes.
 */
function counted<P extends object>(what: Counted, real: FunctionComponent<P>): FunctionComponent<P> {
  return (props: P) => createElement(Profiler, { id: what, onRender: () => void renders[what]++ }, createElement(real, props));
}

/** A mocked module: the real one with its component `name` counted as `what`. */
async function countedIn(original: () => Promise<unknown>, name: string, what: Counted) {
  const real = (await original()) as Record<string, FunctionComponent<object>>;
  return { ...real, [name]: counted(what, real[name]) };
}

/**
 * The screen's own body alone: a redraw of a child that follows a store of its own is not
 * counted, a redraw of the screen is.
 */
async function bodyCountedIn(original: () => Promise<unknown>, name: string, what: Counted) {
  const real = (await original()) as Record<string, (props: object) => ReactNode>;
  const body = (props: object) => {
    renders[what]++;
    return real[name](props);
  };
  return { ...real, [name]: body };
}

vi.mock("../../src/screens/upload/UploadScreen", (original) => bodyCountedIn(original, "UploadScreen", "upload"));
vi.mock("../../src/screens/dashboard/Dashboard", (original) => bodyCountedIn(original, "Dashboard", "dashboard"));
vi.mock("../../src/screens/events", (original) => bodyCountedIn(original, "EventsScreen", "events"));
vi.mock("../../src/screens/upload/QueueView", (original) => countedIn(original, "QueueView", "queue"));
vi.mock("../../src/screens/event/EventScreen", (original) => countedIn(original, "EventScreen", "event"));
vi.mock("../../src/screens/cull/CullView", (original) => countedIn(original, "CullView", "cull"));
vi.mock("../../src/screens/settings/SettingsScreen", (original) => countedIn(original, "SettingsScreen", "settings"));
vi.mock("../../src/shell/Sidebar", (original) => countedIn(original, "Sidebar", "sidebar"));

const shot = (id: number): MediaItem =>
  ({ media_id: id, original_filename: `IMG_${id}.jpg`, thumbnail: `https://cdn.test/${id}.jpg`, photo_quality_score: 0.5 }) as MediaItem;

const progress = (completed: number, inFlight = 2): UploadProgress => ({
  events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed, failed: 0, total: 10 }],
  jobs: [],
  in_flight: inFlight,
  speed_mbps: 3,
});

const nav = () => screen.getByRole("navigation", { name: "Primary" });
const open = (label: string) =>
  fire(() => fireEvent.click([...nav().querySelectorAll(".sb-tab-label")].find((l) => l.textContent === label)!));
const reset = () => (Object.keys(renders) as Counted[]).forEach((k) => (renders[k] = 0));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("one upload-progress event", () => {
  async function signedIn() {
    scriptWorld(fake, { signedIn: true, media: { "ev-1": [shot(1), shot(2), shot(3)] } });
    renderShell();
    await tick();
    await tick();
    // Uploads already run, so the tick below changes figures, not whether uploads run.
    act(() => fake.emit("upload://progress", progress(1)));
    await tick();
  }
  async function openEvent() {
    await open("Events");
    await tick();
    act(() => fireEvent.click(screen.getByText("Harbour wedding").closest("button")!));
    await tick();
  }
  const tickOnce = async (next = progress(2)) => {
    reset();
    act(() => fake.emit("upload://progress", next));
    await tick();
  };

  it("redraws the queue view on the Upload screen", async () => {
    await signedIn();
    await open("Upload");
    await tick();
    await tickOnce();
    expect(renders.queue).toBeGreaterThan(0);
  });

  it("redraws the queue view, not the Upload screen around it", async () => {
    await signedIn();
    await open("Upload");
    await tick();
    await tickOnce();
    expect([renders.queue > 0, renders.upload]).toEqual([true, 0]);
  });

  it.each([
    ["Dashboard", "dashboard"],
    ["Events", "events"],
  ] as const)("redraws the figures and the card of the event it changed, not the %s screen", async (label, what) => {
    await signedIn();
    await open(label);
    await tick();
    await tickOnce(progress(4));
    expect(renders[what]).toBe(0);
    const card = [...document.querySelectorAll(".evc")].find((c) => c.querySelector(".evc-name")?.textContent === "Harbour wedding");
    expect(card?.querySelector(".evc-meta")?.textContent).toBe("Uploading… 40%");
  });

  it("redraws nothing of the Settings screen, nor the sidebar while the number in flight stays", async () => {
    await signedIn();
    await open("Settings");
    await tick();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    await tickOnce();
    expect([renders.settings, renders.sidebar]).toEqual([0, 0]);
  });

  it("redraws the sidebar's badge when the number in flight changes", async () => {
    await signedIn();
    await open("Settings");
    await tick();
    await tickOnce(progress(2, 3));
    expect(renders.sidebar).toBeGreaterThan(0);
    expect(nav().querySelector(".sb-tab-badge")?.textContent).toBe("3");
    expect(renders.settings).toBe(0);
  });

  it("ends a batch with a new read of the library counts that redraws neither the Event screen nor Settings", async () => {
    await signedIn();
    const reads = () => fake.callsOf("storage_usage").length;
    const before = reads();
    const endBatch = async () => {
      act(() => fake.emit("upload://progress", progress(1)));
      await tick();
      await tickOnce(progress(10, 0));
      await tick(10_000);
    };
    await openEvent();
    await endBatch();
    expect([reads(), renders.event]).toEqual([before + 1, 0]);
    await open("Settings");
    await tick();
    await endBatch();
    expect([reads(), renders.settings]).toEqual([before + 2, 0]);
  });

  it("redraws nothing of the Event screen and its cull view, which reads its gallery once", async () => {
    await signedIn();
    await openEvent();
    act(() => fireEvent.click(screen.getByRole("tab", { name: "Review & cull" })));
    await tick();
    expect(document.querySelector(".cull")).toBeTruthy();
    const pages = fake.callsOf("gallery_list").length;
    await tickOnce();
    expect([renders.event, renders.cull, fake.callsOf("gallery_list").length]).toEqual([0, 0, pages]);
  });
});
