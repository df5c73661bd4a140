import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LoadMoreFooter, MediaGrid, MediaViewer, usePagedMedia, type MediaItem } from "../../src/media";
import { PAGE_SIZE } from "../../src/media/usePagedMedia";
import { tick } from "./harness";

const items = (n: number, from = 0): MediaItem[] =>
  Array.from({ length: n }, (_, i) => ({ media_id: from + i, original_filename: `IMG_${from + i}.jpg`, width: 3, height: 2 }));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function Paged({ fetchPage }: { fetchPage: (limit: number, offset: number) => Promise<MediaItem[]> }) {
  const paged = usePagedMedia(fetchPage, []);
  return (
    <>
      <span data-testid="count">{paged.items.length}</span>
      {paged.error && <span data-testid="error">{paged.error}</span>}
      <button type="button" onClick={paged.loadMore}>
        more
      </button>
      <LoadMoreFooter paged={paged} sentinelRef={() => {}} />
    </>
  );
}

const count = () => Number(screen.getByTestId("count").textContent);

describe("paged loading", () => {
  it("pages to the ceiling and then shows the note instead of asking again", async () => {
    const fetchPage = vi.fn((limit: number, offset: number) => Promise.resolve(items(limit, offset)));
    render(<Paged fetchPage={fetchPage} />);
    await tick();
    for (let i = 0; i < 90; i++) {
      act(() => fireEvent.click(screen.getByRole("button", { name: "more" })));
      await tick();
    }
    expect(fetchPage).toHaveBeenCalledTimes(84);
    expect(fetchPage.mock.calls.at(-1)).toEqual([PAGE_SIZE, 4980]);
    expect(count()).toBe(5040);
    expect(document.querySelector(".load-more-note")?.textContent).toBe(
      "Showing the first 5,040 photos. Open the event on the web to browse the rest.",
    );
  });

  it("retries a brief outage twice, and stops automatic loading after a failed later page", async () => {
    let failures = 2;
    const fetchPage = vi.fn((limit: number, offset: number) => {
      if (offset === 0 && failures-- > 0) return Promise.reject("backend 503: unavailable");
      if (offset === 60) return Promise.reject('backend 400: {"detail":"bad"}');
      return Promise.resolve(items(limit, offset));
    });
    render(<Paged fetchPage={fetchPage} />);
    await tick(800);
    await tick(1600);
    expect(screen.queryByTestId("error")).toBeNull();
    expect(count()).toBe(60);
    act(() => fireEvent.click(screen.getByRole("button", { name: "more" })));
    await tick();
    expect(screen.getByText("Couldn't load more.")).toBeTruthy();
    act(() => fireEvent.click(screen.getByRole("button", { name: "more" })));
    await tick();
    expect(fetchPage).toHaveBeenCalledTimes(4);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    await tick();
    expect(fetchPage).toHaveBeenCalledTimes(5);
  });
});

describe("paged loading that is over", () => {
  it.each([
    { case: "the grid is gone", end: (view: ReturnType<typeof render>) => view.unmount() },
    { case: "a newer load started", end: () => act(() => screen.getByRole("button", { name: "Reload" }).click()) },
  ])("asks for no page after a retry's wait once $case", async ({ end }) => {
    let first = true;
    const fetchPage = vi.fn((limit: number, offset: number) => {
      if (first) {
        first = false;
        return Promise.reject("backend 503: unavailable");
      }
      return Promise.resolve(items(limit, offset));
    });
    function Reloadable() {
      const paged = usePagedMedia(fetchPage, []);
      return (
        <button type="button" onClick={paged.reload}>
          Reload
        </button>
      );
    }
    const view = render(<Reloadable />);
    await tick();
    expect(fetchPage).toHaveBeenCalledTimes(1);
    end(view);
    await tick();
    const asked = fetchPage.mock.calls.length;
    await tick(800);
    await tick(1600);
    expect(fetchPage).toHaveBeenCalledTimes(asked);
  });
});

describe("paged loading after removals", () => {
  it("asks for the next page at the offset the removals moved it to, skipping nothing", async () => {
    let service = items(150);
    const fetchPage = vi.fn(async (limit: number, offset: number) => service.slice(offset, offset + limit));
    const { result } = renderHook(() => usePagedMedia(fetchPage, []));
    await tick();
    const gone = [3, 10, 59];
    service = service.filter((m) => !gone.includes(m.media_id));
    act(() => result.current.removeIds([...gone, 999]));
    act(() => result.current.loadMore());
    await tick();
    expect(fetchPage.mock.calls.at(-1)).toEqual([PAGE_SIZE, 57]);
    const ids = result.current.items.map((m) => m.media_id);
    expect(ids).toEqual(service.slice(0, 117).map((m) => m.media_id));
  });
});

function Grid({ list, onOpen }: { list: MediaItem[]; onOpen: (i: number) => void }) {
  const [selected, setSelected] = useState<Set<number>>(() => new Set([0]));
  return (
    <>
      <output>{[...selected].sort((a, b) => a - b).join(",")}</output>
      <MediaGrid
        items={list}
        selected={selected}
        onSelectChange={setSelected}
        onOpen={onOpen}
        actionsFor={(_, ids) => [{ label: `Download ${ids.length}`, onClick: () => {} }]}
      />
    </>
  );
}

const tile = (i: number) => document.querySelector(`.mtile[data-index="${i}"]`)!;
const shown = () => document.querySelector("output")!.textContent;

describe("grid selection", () => {
  it("toggles with ctrl, adds shift ranges from the anchor, opens otherwise; a right-click on an unselected tile selects it alone", async () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    const onOpen = vi.fn();
    render(<Grid list={items(8)} onOpen={onOpen} />);
    await tick();
    act(() => fireEvent.click(tile(2), { shiftKey: true }));
    expect(onOpen).toHaveBeenLastCalledWith(2);
    act(() => fireEvent.click(tile(2), { ctrlKey: true }));
    act(() => fireEvent.click(tile(5), { shiftKey: true }));
    expect(shown()).toBe("0,2,3,4,5");
    act(() => fireEvent.keyDown(tile(7), { key: " " }));
    expect(shown()).toBe("0,2,3,4,5,7");
    act(() => fireEvent.contextMenu(tile(3), { clientX: 20, clientY: 20 }));
    expect(screen.getByRole("menuitem").textContent).toBe("Download 6");
    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    act(() => fireEvent.contextMenu(tile(6), { clientX: 20, clientY: 20 }));
    expect(shown()).toBe("6");
    expect(screen.getByRole("menuitem").textContent).toBe("Download 1");
  });

  const ctrl = (i: number) => () => fireEvent.click(tile(i), { ctrlKey: true });
  const shift = (i: number) => () => fireEvent.click(tile(i), { shiftKey: true });
  const rightClick = (i: number) => () => fireEvent.contextMenu(tile(i), { clientX: 20, clientY: 20 });
  it.each([
    { gestures: [ctrl(1), ctrl(2)], selection: "0,1,2", menu: null },
    { gestures: [ctrl(1), shift(3)], selection: "0,1,2,3", menu: null },
    { gestures: [ctrl(3), rightClick(3)], selection: "0,3", menu: "Download 2" },
  ])("two gestures in one task, with no redraw between them, both take effect: $selection", async ({ gestures, selection, menu }) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    render(<Grid list={items(8)} onOpen={() => {}} />);
    await tick();
    act(() => gestures.forEach((gesture) => gesture()));
    expect(shown()).toBe(selection);
    expect(screen.queryByRole("menuitem")?.textContent ?? null).toBe(menu);
  });
});

describe("grid measuring", () => {
  it("watches its width with one observer however often the selection redraws it", async () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    let observers = 0;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor() {
          observers++;
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      render(<Grid list={items(8)} onOpen={() => {}} />);
      await tick();
      for (const i of [1, 2, 3]) {
        act(() => fireEvent.click(document.querySelector(`.mtile[data-index="${i}"]`)!, { ctrlKey: true }));
        await tick();
      }
      expect(shown()).toBe("0,1,2,3");
      expect(observers).toBe(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("tile pictures", () => {
  it("shows the fallback icon in place of a picture that fails to load", async () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    const list = items(2).map((m) => ({ ...m, thumbnail: `https://cdn.test/t/${m.media_id}.jpg` }));
    render(<Grid list={list} onOpen={() => {}} />);
    await tick();
    const first = document.querySelector<HTMLImageElement>(".mtile-img")!;
    act(() => void fireEvent.error(first));
    expect([document.querySelectorAll(".mtile-img").length, document.querySelectorAll(".mtile-fallback").length]).toEqual([1, 1]);
  });
});

function Viewer({ list, start, onClose }: { list: MediaItem[]; start: number; onClose: () => void }) {
  const [index, setIndex] = useState(start);
  return <MediaViewer items={list} index={index} onIndex={setIndex} onClose={onClose} />;
}

describe("viewer", () => {
  const withPreviews = (n: number) => items(n).map((m) => ({ ...m, preview: `data:image/gif;base64,R0lGOD=${m.media_id}` }));
  const key = (k: string) => act(() => fireEvent.keyDown(window, { key: k }));
  const name = () => document.querySelector(".lb-name")?.textContent;
  const pct = () => document.querySelector(".lb-zoom-pct")?.textContent;

  it("wraps around with the arrows, zooms in steps between 100 % and 500 %, and closes on Escape", () => {
    const onClose = vi.fn();
    render(<Viewer list={withPreviews(3)} start={0} onClose={onClose} />);
    key("ArrowLeft");
    expect(name()).toBe("IMG_2.jpg");
    expect(document.querySelector(".lb-meta")?.textContent).toBe("3 / 3");
    key("ArrowRight");
    expect(name()).toBe("IMG_0.jpg");
    key("-");
    expect(pct()).toBe("100%");
    for (const k of ["+", "=", "+", "+", "+"]) key(k);
    expect(pct()).toBe("500%");
    key("0");
    expect(pct()).toBe("100%");
    key("+");
    key("ArrowRight");
    expect(pct()).toBe("100%");
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("zooms on the wheel with a listener that keeps the page from scrolling", () => {
    render(<Viewer list={withPreviews(2)} start={0} onClose={() => {}} />);
    const stage = document.querySelector(".lb-stage")!;
    // The page scrolls unless the wheel event is cancelled by a listener that may cancel it.
    const roll = new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true });
    act(() => void stage.dispatchEvent(roll));
    expect([roll.defaultPrevented, pct() !== "100%"]).toEqual([true, true]);
  });

  it("with one item shows no arrows and stays put; an image without a link is unavailable", () => {
    render(<Viewer list={items(1)} start={0} onClose={() => {}} />);
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    key("ArrowRight");
    expect(name()).toBe("IMG_0.jpg");
    expect(screen.getByText("Preview unavailable")).toBeTruthy();
  });
});
