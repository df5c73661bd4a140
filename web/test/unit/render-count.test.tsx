// What one upload-progress event redraws: the queue view and the counters that show it, and
// none of the screens that read only the shared data (Event with its cull view, Settings).
import { act, fireEvent, screen } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UploadProgress } from "../../src/api/types";
import type { MediaItem } from "../../src/media";
import { scriptWorld } from "../../src/native/fake-world";
import type { QueueViewProps } from "../../src/screens/upload/QueueView";
import { renderShell, tick } from "./harness";
import { fake } from "./setup";

const renders = vi.hoisted(() => ({ shared: 0, queue: 0 }));

// Every reader of the shared data counts its redraws here.
vi.mock("../../src/shell/appData", async (original) => {
  const real = await original<typeof import("../../src/shell/appData")>();
  return {
    ...real,
    useAppData: () => {
      renders.shared++;
      return real.useAppData();
    },
  };
});
vi.mock("../../src/screens/upload/QueueView", async (original) => {
  const real = await original<typeof import("../../src/screens/upload/QueueView")>();
  return {
    ...real,
    QueueView: (props: QueueViewProps) => {
      renders.queue++;
      return createElement(real.QueueView, props);
    },
  };
});

const shot = (id: number): MediaItem =>
  ({ media_id: id, original_filename: `IMG_${id}.jpg`, thumbnail: `https://cdn.test/${id}.jpg`, photo_quality_score: 0.5 }) as MediaItem;

const progress = (completed: number): UploadProgress => ({
  events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed, failed: 0, total: 10 }],
  jobs: [],
  in_flight: 2,
  speed_mbps: 3,
});

const nav = () => screen.getByRole("navigation", { name: "Primary" });
const open = (label: string) =>
  act(() => fireEvent.click([...nav().querySelectorAll(".sb-tab-label")].find((l) => l.textContent === label)!));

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
  const tickOnce = async () => {
    renders.shared = 0;
    renders.queue = 0;
    act(() => fake.emit("upload://progress", progress(2)));
    await tick();
  };

  it("redraws the queue view on the Upload screen", async () => {
    await signedIn();
    await open("Upload");
    await tick();
    await tickOnce();
    expect(renders.queue).toBeGreaterThan(0);
  });

  it("redraws nothing that reads the shared data on the Settings screen", async () => {
    await signedIn();
    await open("Settings");
    await tick();
    await tickOnce();
    expect(renders.shared).toBe(0);
  });

  it("redraws nothing that reads the shared data on the Event screen's cull view, which reads its gallery once", async () => {
    await signedIn();
    await open("Events");
    await tick();
    act(() => fireEvent.click(screen.getByText("Harbour wedding").closest("button")!));
    await tick();
    act(() => fireEvent.click(screen.getByRole("tab", { name: "Review & cull" })));
    await tick();
    expect(document.querySelector(".cull")).toBeTruthy();
    const pages = fake.callsOf("gallery_list").length;
    await tickOnce();
    expect([renders.shared, fake.callsOf("gallery_list").length]).toEqual([0, pages]);
  });
});
