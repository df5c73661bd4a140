// The media grid with 3,000 items in chromium: only the rows near the view are in the
// document, and a scripted scroll to the end is measured frame by frame against a static page
// of the same tiles scrolled the same way, in alternating rounds of the same run. The figures
// are printed, never asserted: a shared machine makes any timing bound a coin toss.
import type { Browser, Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const ROUNDS = 5;
const VIEWPORT = { width: 1280, height: 840 };

/** Every item its own small JPEG, as the service's thumbnails are. Runs in the page. */
const thumbnails = (count: number) => {
  // (An SVG thumbnail would cost the browser a whole document per tile, which no real gallery
  // asks of it.)
  const canvas = document.createElement("canvas");
  canvas.width = 48;
  canvas.height = 32;
  const g = canvas.getContext("2d")!;
  return Array.from({ length: count }, (_, i) => {
    g.fillStyle = `hsl(${i % 360},40%,${30 + (i % 40)}%)`;
    g.fillRect(0, 0, 48, 32);
    g.fillStyle = `hsl(${(i * 7) % 360},60%,60%)`;
    g.fillRect(i % 24, i % 16, 20, 14);
    return canvas.toDataURL("image/jpeg", 0.7);
  });
};

const bigGallery = (thumbs: string[]) => {
  const media = thumbs.map((thumbnail, i) => ({
    media_id: i + 1,
    original_filename: `DSC_${i + 1}.jpg`,
    thumbnail,
    width: i % 7 === 0 ? 2000 : 3000,
    height: i % 7 === 0 ? 3000 : 2000,
  }));
  window.__FENNICK_WORLD__!({ signedIn: true, media: { "ev-1": media } });
};

/** Source text that calls `fn` with the 3,000 thumbnails, for the page to run. */
const withThumbnails = (fn: (thumbs: string[]) => void) => `(${fn.toString()})((${thumbnails.toString()})(3000))`;

/** The reference: the same 3,000 thumbnails as a page that is all there from the start. */
const staticGallery = (thumbs: string[]) => {
  document.body.style.margin = "0";
  const scroller = document.createElement("div");
  scroller.style.cssText = "height:100vh;overflow-y:auto";
  const grid = document.createElement("div");
  grid.className = "mgrid";
  grid.style.cssText = "display:flex;flex-wrap:wrap;gap:8px;padding:16px";
  grid.append(
    ...thumbs.map((src, i) => {
      const img = document.createElement("img");
      img.src = src;
      img.alt = "";
      img.decoding = "async";
      img.style.cssText = `height:190px;width:${i % 7 === 0 ? 127 : 285}px;object-fit:cover;border-radius:6px`;
      return img;
    }),
  );
  scroller.append(grid);
  document.body.append(scroller);
};

interface Scrolled {
  frames: number;
  medianMs: number;
  p95Ms: number;
  maxRows: number;
}

// The scroll the real-window bench measures too: to the end, two views a frame.
const SCROLL_TO_END = readFileSync(fileURLToPath(new URL("../../../bench/scroll/scroll-to-end.js", import.meta.url)), "utf8");

/** Scrolls to the end, or in a paged grid until its last tile is drawn as well, and sums up the frames. */
async function scrollToEnd(page: Page, paged: boolean): Promise<Scrolled> {
  const last = paged ? `.mtile[data-index="2999"]` : null;
  const { gaps, maxRows } = await page.evaluate<{ gaps: number[]; maxRows: number }>(`(${SCROLL_TO_END})(${JSON.stringify(last)})`);
  const sorted = [...gaps].sort((a, b) => a - b);
  const pick = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { frames: gaps.length, medianMs: pick(0.5), p95Ms: pick(0.95), maxRows };
}

async function scrollStatic(): Promise<Scrolled> {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  await page.setContent("<!doctype html><title>static</title><body></body>");
  await page.evaluate(withThumbnails(staticGallery));
  const result = await scrollToEnd(page, false);
  await context.close();
  return result;
}

async function openGallery(): Promise<{ page: Page; close: () => Promise<void>; problems: string[] }> {
  // The world is scripted before the interface loads, as a real host answers from the start.
  const { page, context, problems } = await openApp(browser, withThumbnails(bigGallery), VIEWPORT);
  await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Events", exact: true }).click();
  await page.locator(".evc", { hasText: "Harbour wedding" }).click();
  await page.locator(".mtile").first().waitFor();
  return { page, close: () => context.close(), problems };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => x.toFixed(1);

describe("media grid in chromium", () => {
  it("keeps only the visible rows and six beyond each edge in the document while scrolling 3,000 items", { timeout: 300_000 }, async () => {
    const ours: Scrolled[] = [];
    const reference: Scrolled[] = [];
    let last: Awaited<ReturnType<typeof openGallery>> | undefined;
    for (let round = 0; round < ROUNDS; round++) {
      await last?.close();
      last = await openGallery();
      ours.push(await scrollToEnd(last.page, true));
      // 3,000 items are 50 full pages; the 51st, empty, ends the paging.
      const pages = () => last!.page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("gallery_list").length);
      await expect.poll(pages, { timeout: 30_000 }).toBe(51);
      reference.push(await scrollStatic());
    }
    const row = (name: string, runs: Scrolled[]) =>
      `${name.padEnd(16)} median ${ms(median(runs.map((r) => r.medianMs)))} ms  p95 ${ms(median(runs.map((r) => r.p95Ms)))} ms  ` +
      `(p95 per round: ${runs.map((r) => ms(r.p95Ms)).join(" ")})`;
    console.info(
      [
        `media grid scroll, 3,000 items, ${ROUNDS} alternating rounds, medians:`,
        row("grid, paged", ours),
        row("static page", reference),
        `ratio median ${(median(ours.map((r) => r.medianMs)) / median(reference.map((r) => r.medianMs))).toFixed(2)}x` +
          `  p95 ${(median(ours.map((r) => r.p95Ms)) / median(reference.map((r) => r.p95Ms))).toFixed(2)}x`,
      ].join("\n"),
    );

    // At the end, once the view holds still: the rows in the document are the visible band and
    // the six above it (nothing is below the last row).
    const { page, problems } = last!;
    const band = await page.evaluate(async () => {
      for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);
      const rows = [...document.querySelectorAll<HTMLElement>(".mrow")];
      const view = window.innerHeight;
      const visible = rows.filter((r) => {
        const box = r.getBoundingClientRect();
        return box.bottom >= 0 && box.top <= view;
      }).length;
      let scroller = rows[0].parentElement;
      while (scroller && !/(auto|scroll|overlay)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      const bandTop = scroller!.getBoundingClientRect().top;
      const above = rows.filter((r) => r.getBoundingClientRect().bottom < bandTop).length;
      return { rows: rows.length, visible, above, tiles: document.querySelectorAll(".mtile").length };
    });
    expect(band.visible).toBeGreaterThan(0);
    expect(band.rows).toBeLessThanOrEqual(band.visible + 12);
    expect(band.above).toBe(6);
    expect(band.tiles).toBeLessThan(3000 / 10);
    for (const run of ours) expect(run.maxRows).toBeLessThanOrEqual(band.visible + 14);
    expect(problems).toEqual([]);
    await last!.close();
  });

  it("shows a thumbnail it has loaded from memory when its row comes back into view, without fetching it again", { timeout: 600_000 }, async () => {
    // Each item its own address on the page's own server, which forbids storing the answers:
    // only a picture still held in memory can be shown again without a request.
    const gallery = () => {
      const media = Array.from({ length: 240 }, (_, i) => ({
        media_id: i + 1,
        original_filename: `DSC_${i + 1}.jpg`,
        thumbnail: `${location.origin}/fennick-logo.png?item=${i + 1}`,
        width: 3000,
        height: 2000,
      }));
      window.__FENNICK_WORLD__!({ signedIn: true, media: { "ev-1": media } });
    };
    // Pages and pictures arrive as a busy machine lets them: wait for them, however long. With
    // the window flows and the C++ suites sharing two cores, paging to the end took over a minute.
    const SLOW = { timeout: 180_000 };
    const { page, context, problems } = await openApp(browser, gallery, VIEWPORT);
    const fetched: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("fennick-logo.png?item=")) fetched.push(new URL(r.url()).search);
    });
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Events", exact: true }).click();
    await page.locator(".evc", { hasText: "Harbour wedding" }).click();
    // Every tile in the document has its picture: the first rows, then, at the end, the last ones.
    const allDrawn = () =>
      page.evaluate(() => {
        const imgs = [...document.querySelectorAll<HTMLImageElement>(".mtile-img")];
        return imgs.length > 0 && imgs.every((img) => img.complete && img.naturalWidth > 0);
      });
    await expect.poll(allDrawn, SLOW).toBe(true);
    const firstRows = await page.evaluate(() => [...document.querySelectorAll<HTMLImageElement>(".mtile-img")].map((i) => new URL(i.src).search));
    const scrollTo = (end: boolean) =>
      page.evaluate((end) => {
        let s = document.querySelector(".mgrid")!.parentElement;
        while (s && !/(auto|scroll|overlay)/.test(getComputedStyle(s).overflowY)) s = s.parentElement;
        s!.scrollTop = end ? s!.scrollHeight : 0;
        return s!.scrollTop;
      }, end);
    await expect.poll(async () => (await scrollTo(true), page.locator('.mtile[data-index="239"]').count()), SLOW).toBe(1);
    await expect.poll(allDrawn, SLOW).toBe(true);
    // The first rows' tiles are gone from the document; nothing else holds their pictures once
    // the collector has run.
    expect(await page.locator('.mtile[data-index="0"]').count()).toBe(0);
    const cdp = await context.newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const before = fetched.length;
    await scrollTo(false);
    await page.locator('.mtile[data-index="0"]').waitFor();
    await expect.poll(allDrawn, SLOW).toBe(true);
    const again = fetched.slice(before).filter((search) => firstRows.includes(search));
    expect(again).toEqual([]);
    expect(problems).toEqual([]);
    await context.close();
  });
});
