import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "../../src/media";
import { setPref } from "../../src/prefs/prefs";
import { CullView } from "../../src/screens/cull/CullView";
import {
  classifyCullItem,
  formatQualityScore,
  loadCullGallery,
  orderCullItems,
  stripWindow,
} from "../../src/screens/cull/rules";
import { createStores, type Stores } from "../../src/stores/bundle";
import { press, renderScreen, tick } from "./harness";
import { fake } from "./setup";

type Cull = { score?: unknown; cluster?: number; best?: boolean };
const shot = (id: number, { score, cluster, best }: Cull = {}): MediaItem =>
  ({
    media_id: id,
    original_filename: `IMG_${id}.jpg`,
    thumbnail: `https://cdn.test/t/${id}.jpg`,
    preview: `https://cdn.test/p/${id}.jpg`,
    photo_quality_score: score,
    ai_culling_cluster_id: cluster,
    ai_culling_is_best: best,
  }) as MediaItem;

describe("cull rules", () => {
  it.each([
    { case: "best without a score", cull: { best: true, cluster: 3 }, kind: "unscored", locked: true, verdict: "keep" },
    { case: "best with a score", cull: { score: 0.9, best: true, cluster: 3 }, kind: "keeper", locked: true, verdict: "keep" },
    { case: "in a burst", cull: { score: 0.4, cluster: 3 }, kind: "near-dup", locked: false, verdict: "reject" },
    { case: "scored alone", cull: { score: 0.4 }, kind: "scored", locked: false, verdict: "keep" },
    { case: "a score that is not a number", cull: { score: "0.4" }, kind: "unscored", locked: true, verdict: "keep" },
    { case: "best that is only truthy", cull: { score: 0.5, best: 1 as unknown as boolean }, kind: "scored", locked: false, verdict: "keep" },
  ])("classifies $case", ({ cull, kind, locked, verdict }) => {
    const item = classifyCullItem(shot(1, cull));
    expect([item.kind, item.locked, item.defaultVerdict]).toEqual([kind, locked, verdict]);
  });

  it("orders bursts together by their lowest score, singles by score, unscored last in list order", () => {
    const list = [
      shot(1), // unscored
      shot(2, { score: 0.8, cluster: 7, best: true }),
      shot(3, { score: 0.5 }),
      shot(4, { score: 0.3, cluster: 7 }),
      shot(5, { cluster: 9 }), // a burst member without a score stands alone, unscored
      shot(6, { score: 0.6, cluster: 7 }),
      shot(7, { score: 0.2 }),
      shot(8, { score: 0.3, cluster: 11 }),
    ];
    const { ordered, scoredCount } = orderCullItems(list.map(classifyCullItem));
    // 7 (0.2); burst 7 (0.3: 4, 6, 2); burst 11 (0.3, ties keep the earlier group first); 3 (0.5); unscored 1, 5.
    expect(ordered.map((i) => i.media.media_id)).toEqual([7, 4, 6, 2, 8, 3, 1, 5]);
    expect(scoredCount).toBe(6);
  });

  it.each([
    [0.734, "73"],
    [73.4, "73"],
    [1, "100"],
    [null, "—"],
  ])("shows a score of %s as Q %s", (score, text) => {
    expect(formatQualityScore(score)).toBe(text);
  });

  it.each([
    // scroll, width, total → window
    [0, 900, 1000, { start: 0, end: 27 }],
    [6200, 900, 1000, { start: 88, end: 127 }],
    [0, 900, 5, { start: 0, end: 5 }],
  ])("windows the strip at scroll %d and width %d over %d shots", (scroll, width, total, window) => {
    expect(stripWindow(scroll, width, total)).toEqual(window);
  });

  it.each([
    { size: 200, requests: 2, truncated: false, loaded: 200 },
    { size: 199, requests: 1, truncated: false, loaded: 199 },
    { size: 6000, requests: 26, truncated: true, loaded: 5200 },
  ])("loads a gallery of $size in $requests requests", async ({ size, requests, truncated, loaded }) => {
    const offsets: number[] = [];
    const fetchPage = async (limit: number, offset: number) => {
      offsets.push(offset);
      return Array.from({ length: Math.max(0, Math.min(limit, size - offset)) }, (_, i) => shot(offset + i + 1));
    };
    const counts: number[] = [];
    const result = await loadCullGallery(fetchPage, (n) => counts.push(n));
    expect(offsets.length).toBe(requests);
    expect([result.items.length, result.truncated]).toEqual([loaded, truncated]);
    expect(counts.at(-1)).toBe(loaded);
  });
});

describe("cull view", () => {
  let stores: Stores;

  beforeEach(() => {
    vi.useFakeTimers();
    stores = createStores();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  async function mount(items: MediaItem[]) {
    fake.handle("gallery_list", (args) => ({ items: items.slice(Number(args.offset), Number(args.offset) + Number(args.limit)) }));
    renderScreen(
      <>
        <input aria-label="elsewhere" />
        <CullView eventId="ev-1" />
      </>,
      {},
      stores,
    );
    await tick();
  }
  const key = (k: string, target: Element = document.body) => act(() => fireEvent.keyDown(target, { key: k }));
  const position = () => document.querySelector(".cull-pos")?.textContent;
  const tally = () => [...document.querySelectorAll(".cull-tally .chip")].map((c) => c.textContent);

  const burst = [
    shot(1, { score: 0.9, cluster: 4, best: true }),
    shot(2, { score: 0.2, cluster: 4 }),
    shot(3, { score: 0.5, cluster: 4 }),
    shot(4, { score: 0.7 }),
  ];

  it("walks the shots by key, refuses to reject the keeper, and ignores keys typed in a field", async () => {
    await mount(burst);
    // Order: burst 4 lowest first (2, 3, 1), then 4. The two burst frames start as reject.
    expect(tally()).toEqual(["2 to remove", "2 keep", "4 total"]);
    expect(document.querySelectorAll(".cull-cfr").length).toBe(3);
    await key("k"); // keep 2, move to 3
    expect([position(), tally()[0]]).toEqual(["2 / 4", "1 to remove"]);
    await key("ArrowRight"); // to 1, the keeper
    await key(" ");
    expect(screen.getByText("This is the AI's suggested keeper — it can't be rejected.")).toBeTruthy();
    await key("x", screen.getByLabelText("elsewhere"));
    expect([position(), tally()[0]]).toEqual(["3 / 4", "1 to remove"]);
    await key("x"); // refused again (locked), stays
    await key("ArrowRight");
    await key("X"); // reject 4, stays at the last
    expect([position(), tally()]).toEqual(["4 / 4", ["2 to remove", "2 keep", "4 total"]]);
    // The decisions are the session's: keep of 2, reject of 4.
    expect([...(stores.drafts.getCullDraft("ev-1") as Map<number, string>)]).toEqual([
      [2, "keep"],
      [4, "reject"],
    ]);
  });

  it("applies as one batch delete with the cull flag, without the dialog when confirmation is off", async () => {
    setPref("confirmDelete", false);
    fake.reply("batch_delete", { requested: 2, processed: 2, chunks: 1 });
    await mount(burst);
    await press("Apply cull (2)");
    await tick();
    expect(fake.callsOf("batch_delete")).toEqual([{ eventId: "ev-1", mediaIds: [2, 3], cull: true }]);
    expect(screen.getByText("Removed 2 — reversible from the Deleted tab.")).toBeTruthy();
    expect(tally()).toEqual(["0 to remove", "2 keep", "2 total"]);
  });

  it("asks first when confirmation is on, and reads the gallery again after a failed apply", async () => {
    fake.fail("batch_delete", "backend 500: boom (after 100/250 already batch-deleted — retry the rest)");
    await mount(burst);
    const pagesBefore = fake.callsOf("gallery_list").length;
    await press("Apply cull (2)");
    expect(screen.getByRole("dialog").textContent).toContain("Move 2 photos to the Deleted tab?");
    await press("Remove 2");
    await tick();
    expect(screen.getByText(/^Apply failed: /)).toBeTruthy();
    expect(fake.callsOf("gallery_list").length).toBe(pagesBefore + 1);
  });

  /** A command's answer that the test gives when it chooses. */
  function held<T>() {
    let give!: (value: T) => void;
    let refuse!: (failure: Error) => void;
    const promise = new Promise<T>((resolve, reject) => {
      give = resolve;
      refuse = reject;
    });
    return { promise, give, refuse };
  }

  it("keeps its place and does not read the gallery again while the page's stores change and the page redraws", async () => {
    fake.handle("gallery_list", (args) => ({ items: burst.slice(Number(args.offset), Number(args.offset) + Number(args.limit)) }));
    const view = renderScreen(<CullView eventId="ev-1" />, {}, stores);
    await tick();
    await key("ArrowRight");
    await key("ArrowRight");
    const pages = fake.callsOf("gallery_list").length;
    // What polls and progress do meanwhile: the stores change, and their readers redraw.
    for (let i = 0; i < 3; i++) {
      act(() => stores.events.set({ events: [{ id: `ev-${i}`, name: "Other", is_uploadable: true }], eventsLoading: false }));
      act(() => stores.watches.clear());
      view.rerender(<CullView eventId="ev-1" />);
      await tick();
    }
    expect([fake.callsOf("gallery_list").length, position()]).toEqual([pages, "3 / 4"]);
  });

  it("keeps the decisions made while an apply ran", async () => {
    setPref("confirmDelete", false);
    const answer = held<unknown>();
    fake.handle("batch_delete", () => answer.promise);
    await mount(burst);
    await press("Apply cull (2)");
    await key("ArrowRight");
    await key("ArrowRight");
    await key("ArrowRight");
    await key("x"); // reject 4 while the first batch is on its way
    answer.give({ requested: 2, processed: 2, chunks: 1 });
    await tick();
    expect(tally()).toEqual(["1 to remove", "1 keep", "2 total"]);
    expect((stores.drafts.getCullDraft("ev-1") as Map<number, string>).get(4)).toBe("reject");
  });

  it("shows a reload after a failed apply as loading, and its failure", async () => {
    fake.fail("batch_delete", "backend 500: boom");
    setPref("confirmDelete", false);
    await mount(burst);
    const page = held<unknown>();
    fake.handle("gallery_list", () => page.promise);
    await press("Apply cull (2)");
    await tick();
    expect(document.querySelector(".cull[aria-busy='true']")).toBeTruthy();
    await key("x"); // no decision while the gallery is read again
    page.refuse(new Error("gallery went away"));
    await tick();
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
    expect(stores.drafts.getCullDraft("ev-1")).toBeUndefined();
  });

  it.each([
    { case: "the view closes", end: (view: ReturnType<typeof renderScreen>) => view.unmount() },
    { case: "a newer load starts", end: (view: ReturnType<typeof renderScreen>) => view.rerender(<CullView eventId="ev-2" />) },
  ])("asks for no further page of a load that is over when $case", async ({ end }) => {
    const gallery = Array.from({ length: 600 }, (_, i) => shot(i + 1));
    const first = held<unknown>();
    const asked: [unknown, unknown][] = [];
    fake.handle("gallery_list", (args) => {
      asked.push([args.eventId, args.offset]);
      if (args.eventId === "ev-1" && args.offset === 0) return first.promise;
      return { items: args.eventId === "ev-1" ? gallery.slice(Number(args.offset), Number(args.offset) + Number(args.limit)) : [] };
    });
    const view = renderScreen(<CullView eventId="ev-1" />, {}, stores);
    await tick();
    end(view);
    await tick();
    first.give({ items: gallery.slice(0, 200) });
    await tick();
    expect(asked.filter(([event]) => event === "ev-1")).toEqual([["ev-1", 0]]);
  });

  it("takes no keys while the shots wait for their scores", async () => {
    await mount([shot(1), shot(2)]);
    expect(screen.getByText("AI hasn't scored these yet")).toBeTruthy();
    await key("k");
    await key("x");
    expect(stores.drafts.getCullDraft("ev-1")).toBeUndefined();
  });
});
