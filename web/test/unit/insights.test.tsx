import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { QueueJob, UploadProgress } from "../../src/api/types";
import { progressFromJobs, summarize, useUploadInsights } from "../../src/stores/useUploadInsights";
import { useWindowDrop } from "../../src/nav/useWindowDrop";
import { queueProgress } from "../../src/fake/world";
import { useImportRuns } from "../../src/stores/uploadProgress";
import { fake } from "./setup";

const job = (id: string, event_id: string, state: QueueJob["state"], event_name = ""): QueueJob => ({
  id,
  event_id,
  event_name,
  filename: `${id}.jpg`,
  state,
  pct: state === "done" ? 100 : 0,
  error: null,
  abs_path: `/c/${id}.jpg`,
  ext: "jpg",
  size_bytes: 10,
  duplicate: false,
});

const progress = (events: UploadProgress["events"], extra: Partial<UploadProgress> = {}): UploadProgress => ({
  events,
  jobs: [],
  in_flight: 2,
  speed_mbps: 12.4,
  ...extra,
});

const flush = () => act(async () => {});

describe("upload insights", () => {
  it("summarizes a job list per event in order of first appearance", () => {
    const p = progressFromJobs([job("1", "b", "done", "Beach"), job("2", "a", "failed", "Alps"), job("3", "b", "pending", "ignored")]);
    expect(p).toEqual({
      events: [
        { event_id: "b", event_name: "Beach", completed: 1, failed: 0, total: 2 },
        { event_id: "a", event_name: "Alps", completed: 0, failed: 1, total: 1 },
      ],
      jobs: expect.any(Array),
      in_flight: 0,
      speed_mbps: 0,
    });
    expect(progressFromJobs([job("1", "x", "pending")]).events[0].event_name).toBe("x");
  });

  it("counts percentages and active events", () => {
    const s = summarize(
      progress([
        { event_id: "a", event_name: "A", completed: 1, failed: 0, total: 3 },
        { event_id: "b", event_name: "B", completed: 2, failed: 1, total: 3 },
        { event_id: "c", event_name: "C", completed: 0, failed: 0, total: 0 },
      ], { speed_mbps: null }),
    );
    expect(s.byEvent.get("a")).toEqual({ pct: 33, active: true, completed: 1, total: 3, held: false });
    expect(s.byEvent.get("b")).toEqual({ pct: 67, active: false, completed: 2, total: 3, held: false });
    expect(s.byEvent.get("c")).toEqual({ pct: 0, active: false, completed: 0, total: 0, held: false });
    expect(s).toMatchObject({ uploadingEvents: 1, totalCompleted: 3, totalFailed: 1, total: 6, inFlight: 2, speedMbps: null });
  });

  it("holds an unfinished event with nothing running while the program's pause is on", () => {
    const jobs = [job("1", "a", "uploading", "Alps"), job("2", "a", "pending", "Alps"), job("3", "b", "pending", "Beach")];
    const s = summarize(queueProgress(jobs, { paused: true }));
    expect([s.paused, s.byEvent.get("a")?.held, s.byEvent.get("b")?.held]).toEqual([true, false, true]);
    // Jobs a pause left "paused" hold the queue whatever the switch says (after a restart).
    const left = summarize(queueProgress([job("4", "b", "paused", "Beach")]));
    expect([left.paused, left.byEvent.get("b")?.held]).toEqual([true, true]);
    expect(summarize(queueProgress(jobs)).byEvent.get("b")?.held).toBe(false);
  });

  it("loads the queue once, then follows each pushed progress", async () => {
    fake.reply("upload_snapshot", queueProgress([job("1", "a", "uploading", "Alps")], { paused: true, rate_mbps: 3 }));
    const { result, unmount } = renderHook(() => useUploadInsights());
    await flush();
    // The program's own figures from the start, its pause and rate among them.
    expect(result.current).toMatchObject({ total: 1, uploadingEvents: 1, inFlight: 1, speedMbps: 0, paused: true, rateMbps: 3 });

    const pushed = progress([{ event_id: "a", event_name: "Alps", completed: 1, failed: 0, total: 1 }]);
    act(() => fake.emit("upload://progress", pushed));
    expect(result.current).toMatchObject({ progress: pushed, uploadingEvents: 0, inFlight: 2, speedMbps: 12.4 });

    fake.fail("upload_snapshot", "database error: locked");
    act(() => result.current.refresh());
    await flush();
    expect(result.current.progress).toEqual(pushed);

    unmount();
    await flush();
    expect(fake.listeners("upload://progress")).toBe(0);
  });

  it("drops a queue answer when a progress message came in after its request went out", async () => {
    let answer!: (snapshot: UploadProgress) => void;
    fake.handle("upload_snapshot", () => new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useUploadInsights());
    await flush();

    const newer = progress([{ event_id: "a", event_name: "Alps", completed: 3, failed: 0, total: 4 }]);
    act(() => fake.emit("upload://progress", newer));
    await act(async () => answer(queueProgress([job("1", "a", "pending", "Alps")])));
    expect(result.current.progress).toEqual(newer);

    // With nothing newer in between, the answer of a refresh is taken.
    act(() => result.current.refresh());
    await act(async () => answer(queueProgress([job("1", "a", "done", "Alps")])));
    expect(result.current).toMatchObject({ totalCompleted: 1, total: 1, inFlight: 0 });
  });
});

describe("page-wide upload store", () => {
  it("serves every reader from one subscription and one queue read, and counts finished imports", async () => {
    fake.reply("upload_snapshot", queueProgress([job("1", "a", "pending", "Alps")]));
    const first = renderHook(() => useUploadInsights());
    const second = renderHook(() => [useUploadInsights(), useImportRuns()] as const);
    await flush();
    expect(fake.callsOf("upload_snapshot")).toHaveLength(1);
    expect(fake.listeners("upload://progress")).toBe(1);
    expect(fake.listeners("import://done")).toBe(1);
    expect(second.result.current[0].total).toBe(1);

    act(() => fake.emit("import://done", { scanned: 4, queued: 3 }));
    expect(second.result.current[1]).toEqual({ count: 1, last: { scanned: 4, queued: 3 } });
    first.unmount();
    await flush();
    expect(fake.listeners("upload://progress")).toBe(1);
    second.unmount();
    await flush();
    expect(fake.listeners("upload://progress") + fake.listeners("import://done")).toBe(0);
  });
});

describe("window drop", () => {
  it("is true while files are over the window and hands dropped paths to the latest handler", async () => {
    const seen: string[][] = [];
    const { result, rerender, unmount } = renderHook(({ tag }) => useWindowDrop((paths) => seen.push([tag, ...paths])), {
      initialProps: { tag: "first" },
    });
    await flush();
    act(() => fake.emit("drag://enter", { paths: ["/a"] }));
    expect(result.current).toBe(true);
    rerender({ tag: "latest" });
    act(() => fake.emit("drag://drop", { paths: ["/a", "/b"] }));
    expect(result.current).toBe(false);
    act(() => fake.emit("drag://drop", { paths: [] }));
    expect(seen).toEqual([["latest", "/a", "/b"]]);
    unmount();
    await flush();
    expect(fake.listeners("drag://drop")).toBe(0);
  });
});
