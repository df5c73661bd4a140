import { describe, expect, it } from "vitest";
import { addedToAlbumText } from "../../src/media/AddToAlbumDialog";
import type { MediaItem } from "../../src/media/item";
import { mediaName, pageItems, previewSrc, thumbnailSrc } from "../../src/media/item";
import { mergeRatios, nextRange, packRows, ratioOf, repack, rowGeometry, visibleRange, type Tile } from "../../src/media/layout";
import { createThumbnailKeep } from "../../src/media/thumbnailKeep";
import { clickAction, contextTarget, menuPosition, toggled, withRange } from "../../src/media/selection";
import { afterPage, PAGE_CEILING, PAGE_SIZE } from "../../src/media/usePagedMedia";
import { clampPan, nextIndex, prevIndex, viewerKey, viewerMeta, zoomAbout } from "../../src/media/viewerRules";

const item = (id: number, extra: Partial<MediaItem> = {}): MediaItem => ({ media_id: id, ...extra });
const tiles = (...ratios: number[]): Tile[] => ratios.map((ratio, index) => ({ item: item(index), index, ratio }));

describe("packing kept between renders", () => {
  // Shapes vary so rows close at different places; every seventh item is upright.
  const list = (n: number) =>
    Array.from({ length: n }, (_, i) => item(i + 1, i % 7 === 0 ? { width: 2, height: 3 } : { width: 3, height: 2 }));
  const shape = (rows: { tiles: Tile[]; height: number }[]) =>
    rows.map((r) => [r.tiles.map((t) => `${t.item.media_id}@${t.index}`).join(","), r.height.toFixed(4)]);
  const full = (items: MediaItem[], ratios: ReadonlyMap<number, number>, width: number) =>
    packRows(items.map((it, index) => ({ item: it, index, ratio: ratioOf(it, ratios) })), width);

  const base = list(130);
  const ratios = new Map<number, number>();
  it.each([
    { case: "a page added at the end", next: () => ({ items: list(190), ratios, width: 1100 }), grown: true },
    { case: "the same items again", next: () => ({ items: [...base], ratios, width: 1100 }), grown: true },
    { case: "a new width", next: () => ({ items: list(190), ratios, width: 900 }), grown: false },
    { case: "new measured ratios", next: () => ({ items: list(190), ratios: new Map([[3, 0.5]]), width: 1100 }), grown: false },
    { case: "an item removed", next: () => ({ items: base.filter((x) => x.media_id !== 40), ratios, width: 1100 }), grown: false },
    { case: "other items in front", next: () => ({ items: [item(999), ...base], ratios, width: 1100 }), grown: false },
  ])("$case packs as a whole packing would", ({ next, grown }) => {
    // The list's own objects, as a paged list keeps them, so an added page is seen as one.
    const prev = repack(null, base, ratios, 1100);
    const want = next();
    const items = want.items.map((x, i) => (i < base.length && x.media_id === base[i].media_id ? base[i] : x));
    const packed = repack(prev, items, want.ratios, want.width);
    expect(packed.grown).toBe(grown);
    expect(shape(packed.rows)).toEqual(shape(full(items, want.ratios, want.width)));
  });
});

describe("row packing", () => {
  it.each([
    { case: "four tiles of 1.5 on 1000 px close one row", ratios: [1.5, 1.5, 1.5, 1.5], width: 1000, rows: [[4, 162.67]] },
    { case: "three tiles of 1.5 stay an open last row at 190", ratios: [1.5, 1.5, 1.5], width: 1000, rows: [[3, 190]] },
    { case: "a wide tile closes a row of its own", ratios: [10], width: 1000, rows: [[1, 100]] },
    { case: "a lone last tile keeps 190", ratios: [1.5, 1.5, 1.5, 1.5, 1.5], width: 1000, rows: [[4, 162.67], [1, 190]] },
    { case: "width 0 packs nothing", ratios: [1.5, 1.5], width: 0, rows: [] },
  ])("$case", ({ ratios, width, rows }) => {
    const packed = packRows(tiles(...ratios), width);
    expect(packed.map((r) => [r.tiles.length, Number(r.height.toFixed(2))])).toEqual(rows);
  });

  it("closed rows fill the width exactly; tops and total count the gaps", () => {
    const rows = packRows(tiles(1.5, 0.75, 1.2, 1.5, 1.5, 2, 1), 900);
    const closed = rows.slice(0, -1);
    for (const r of closed) {
      expect(r.tiles.reduce((w, t) => w + t.ratio * r.height, 0) + 8 * (r.tiles.length - 1)).toBeCloseTo(900, 6);
    }
    const { tops, total } = rowGeometry(rows);
    expect(tops[1]).toBeCloseTo(rows[0].height + 8);
    expect(total).toBeCloseTo(rows.reduce((h, r) => h + r.height, 0) + 8 * (rows.length - 1));
    expect(rowGeometry([]).total).toBe(0);
  });

  it("finds the visible rows by the band, with six rows beyond each edge", () => {
    const rows = packRows(tiles(...Array<number>(400).fill(1.5)), 1000); // 100 rows of 162.67
    const { tops } = rowGeometry(rows);
    expect(visibleRange(rows, tops, 0, 800)).toEqual({ start: 0, end: 11 });
    const top = tops[50] + 10;
    expect(visibleRange(rows, tops, top, top + 800)).toEqual({ start: 44, end: 61 });
    expect(visibleRange(rows, tops, tops[99], tops[99] + 800)).toEqual({ start: 93, end: 100 });
    expect(visibleRange([], [], 0, 800)).toEqual({ start: 0, end: 0 });
  });

  it.each([
    { case: "the first band gets its overscan", shown: null, at: 50, range: { start: 44, end: 61 }, widen: false },
    { case: "a scroll the overscan covered keeps it", shown: { start: 40, end: 57 }, at: 50, range: { start: 44, end: 61 }, widen: false },
    { case: "a scroll past the drawn rows draws the visible ones first", shown: { start: 20, end: 37 }, at: 50, range: { start: 50, end: 55 }, widen: true },
    { case: "a scroll back above them does the same", shown: { start: 60, end: 77 }, at: 50, range: { start: 50, end: 55 }, widen: true },
  ])("$case", ({ shown, at, range, widen }) => {
    const rows = packRows(tiles(...Array<number>(400).fill(1.5)), 1000);
    const { tops } = rowGeometry(rows);
    const top = tops[at] + 10;
    expect(nextRange(rows, tops, top, top + 800, shown)).toEqual({ range, widen });
  });

  it("takes the measured ratio, then width over height, then 3/2; ignores changes under 0.01", () => {
    const measured = new Map([[1, 0.8]]);
    expect(ratioOf(item(1, { width: 400, height: 100 }), measured)).toBe(0.8);
    expect(ratioOf(item(2, { width: 400, height: 100 }), measured)).toBe(4);
    expect(ratioOf(item(3, { width: 400, height: 0 }), measured)).toBe(1.5);
    expect(mergeRatios(measured, new Map([[1, 0.805]]))).toBe(measured);
    expect(mergeRatios(measured, new Map([[1, 0.82]])).get(1)).toBe(0.82);
    expect(mergeRatios(measured, new Map([[2, 1]])).get(2)).toBe(1);
  });

  it("re-packs nothing when a first measurement matches the 3/2 the item was packed with", () => {
    // Each thumbnail that loads is measured; a 3:2 picture would otherwise re-pack the whole
    // grid in the frame after it arrives, every frame of a scroll.
    const measured = new Map([[1, 0.8]]);
    expect(mergeRatios(measured, new Map([[2, 1.5], [3, 1.504]]))).toBe(measured);
    expect(mergeRatios(measured, new Map([[2, 1.5], [3, 1.6]])).get(3)).toBe(1.6);
  });
});

describe("item links and names", () => {
  it.each([
    [{ thumbnail: "t", preview: "p", photo: "f.jpg" }, "t", "p"],
    [{ preview: "p", photo: "f.jpg" }, "p", "p"],
    [{ photo: "f.jpg?x=1" }, "f.jpg?x=1", "f.jpg?x=1"],
    [{ photo: "f.HEIC?sig=1" }, undefined, undefined],
    [{ thumbnail: "t.heic", preview: "p.jpg" }, "p.jpg", "p.jpg"],
    [{ photo: "v.mp4", media_type: "video" }, undefined, "v.mp4"],
    [{}, undefined, undefined],
  ])("%j gives thumbnail %s and preview %s", (links, thumb, preview) => {
    expect(thumbnailSrc(item(1, links))).toBe(thumb);
    expect(previewSrc(item(1, links))).toBe(preview);
  });

  it("names an item by its file name, else by its id; reads a page as a list or its items", () => {
    expect(mediaName(item(7, { original_filename: "a.jpg" }))).toBe("a.jpg");
    expect(mediaName(item(7, { original_filename: "" }))).toBe("media-7");
    expect(pageItems([item(1)])).toHaveLength(1);
    expect(pageItems({ items: [item(1), item(2)] })).toHaveLength(2);
    expect(pageItems({ total: 3 })).toEqual([]);
  });

  it.each([
    [1, "Added 1 photo to the album."],
    [2, "Added 2 photos to the album."],
    [1200, "Added 1200 photos to the album."],
  ])("tells of %i photos added to an album", (n, text) => {
    expect(addedToAlbumText(n)).toBe(text);
  });
});

describe("selection", () => {
  const none = { ctrlKey: false, metaKey: false, shiftKey: false };
  it.each([
    { keys: { ...none, ctrlKey: true }, anchor: -1, index: 3, action: { kind: "toggle" } },
    { keys: { ...none, metaKey: true }, anchor: 2, index: 3, action: { kind: "toggle" } },
    { keys: { ...none, shiftKey: true }, anchor: 5, index: 2, action: { kind: "range", from: 2, to: 5 } },
    { keys: { ...none, shiftKey: true }, anchor: -1, index: 2, action: { kind: "open" } },
    { keys: none, anchor: 4, index: 2, action: { kind: "open" } },
  ])("click with $keys and anchor $anchor on $index", ({ keys, anchor, index, action }) => {
    expect(clickAction(keys, anchor, index)).toEqual(action);
  });

  it("toggles, adds ranges clamped to the list without removing, and right-clicks", () => {
    const items = [0, 1, 2, 3].map((i) => item(10 + i));
    expect([...toggled(new Set([10]), 10)]).toEqual([]);
    expect([...toggled(new Set([10]), 11)]).toEqual([10, 11]);
    expect([...withRange(new Set([99]), items, 1, 9)].sort()).toEqual([11, 12, 13, 99]);
    // An unselected tile becomes the whole selection; a selected one acts on all of it.
    expect(contextTarget(new Set([10, 11]), 12)).toEqual({ ids: [12], selection: new Set([12]) });
    expect(contextTarget(new Set([10, 11]), 11)).toEqual({ ids: [10, 11], selection: null });
  });

  it("keeps the menu inside the window", () => {
    const view = { width: 1280, height: 800 };
    expect(menuPosition(100, 100, 3, view)).toEqual({ x: 100, y: 100 });
    expect(menuPosition(1270, 790, 3, view)).toEqual({ x: 1070, y: 800 - (3 * 34 + 12) });
  });
});

describe("paging", () => {
  it.each([
    { offset: 0, length: 60, result: { offset: 60, hasMore: true, atCeiling: false } },
    { offset: 60, length: 59, result: { offset: 119, hasMore: false, atCeiling: false } },
    { offset: 60, length: 0, result: { offset: 60, hasMore: false, atCeiling: false } },
    { offset: 4920, length: 60, result: { offset: 4980, hasMore: true, atCeiling: false } },
    { offset: 4980, length: 60, result: { offset: 5040, hasMore: false, atCeiling: true } },
  ])("a page of $length at $offset", ({ offset, length, result }) => {
    expect(afterPage(offset, length)).toEqual(result);
  });

  it("reaches the ceiling after 84 full pages", () => {
    let state = { offset: 0, hasMore: true, atCeiling: false };
    let pages = 0;
    while (state.hasMore) {
      state = afterPage(state.offset, PAGE_SIZE);
      pages++;
    }
    expect([pages, state.offset, state.atCeiling, PAGE_CEILING]).toEqual([84, 5040, true, 5000]);
  });
});

describe("viewer rules", () => {
  it("wraps around both ways and stays on a single item", () => {
    expect([prevIndex(0, 5), nextIndex(4, 5), prevIndex(0, 1), nextIndex(0, 1)]).toEqual([4, 0, 0, 0]);
  });

  it.each([
    ["Escape", "close"],
    ["ArrowLeft", "prev"],
    ["ArrowRight", "next"],
    ["+", "zoomIn"],
    ["=", "zoomIn"],
    ["-", "zoomOut"],
    ["_", "zoomOut"],
    ["0", "reset"],
    ["a", undefined],
    ["toString", undefined],
  ])("key %s is %s", (key, action) => {
    expect(viewerKey(key)).toBe(action);
  });

  it("zooms about a point that stays in place, clamps zoom and pan", () => {
    const stage = { width: 1000, height: 600 };
    const at = zoomAbout({ zoom: 1, pan: { x: 0, y: 0 } }, 2.55, { x: 100, y: -50 }, stage);
    expect(at.zoom).toBe(2.55);
    // The point 100 px right of the centre stays: pan = d - d * r.
    expect(at.pan.x).toBeCloseTo(100 - 100 * 2.55);
    expect(at.pan.y).toBeCloseTo(-50 + 50 * 2.55);
    expect(zoomAbout({ zoom: 5, pan: { x: 3, y: 4 } }, 7.5, { x: 0, y: 0 }, stage)).toEqual({ zoom: 5, pan: { x: 3, y: 4 } });
    expect(zoomAbout({ zoom: 1.5, pan: { x: 30, y: 4 } }, 1, { x: 0, y: 0 }, stage).pan).toEqual({ x: 0, y: 0 });
    expect(zoomAbout({ zoom: 1, pan: { x: 0, y: 0 } }, 0.5, null, null).zoom).toBe(1);
    expect(clampPan({ x: 9999, y: -9999 }, 2, stage)).toEqual({ x: 524, y: -324 });
    expect(clampPan({ x: 5, y: 5 }, 1, stage)).toEqual({ x: 0, y: 0 });
  });

  it("writes the meta line from what the item has", () => {
    expect(viewerMeta(item(1), 0, 3)).toBe("1 / 3");
    const full = item(1, { file_size: 2048, created_at: "2025-03-05T10:00:00Z", has_raw: true });
    expect(viewerMeta(full, 1, 3)).toBe("2 / 3 · 2.0 KB · 5 Mar 2025 · RAW");
    expect(viewerMeta(item(1, { created_at: "nonsense", file_size: 0 }), 0, 1)).toBe("1 / 1 · ");
  });
});

describe("thumbnails held by a grid", () => {
  it("holds each picture once and lets go of the one seen longest ago past the limit", () => {
    const keep = createThumbnailKeep(3);
    for (const url of ["a", "b", "a", "c"]) keep.keep(url);
    expect(keep.held()).toEqual(["b", "a", "c"]);
    keep.keep("d");
    expect(keep.held()).toEqual(["a", "c", "d"]);
  });
});
