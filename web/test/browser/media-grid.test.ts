// The media grid with 3,000 items in chromium: only the rows near the view are in the
// document, and a scripted scroll to the end is measured frame by frame.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const bigGallery = () => {
  // Every item its own small JPEG, as the service's thumbnails are. (An SVG thumbnail would
  // cost the browser a whole document per tile, which no real gallery asks of it.)
  const canvas = document.createElement("canvas");
  canvas.width = 48;
  canvas.height = 32;
  const g = canvas.getContext("2d")!;
  const thumb = (i: number) => {
    g.fillStyle = `hsl(${i % 360},40%,${30 + (i % 40)}%)`;
    g.fillRect(0, 0, 48, 32);
    g.fillStyle = `hsl(${(i * 7) % 360},60%,60%)`;
    g.fillRect(i % 24, i % 16, 20, 14);
    return canvas.toDataURL("image/jpeg", 0.7);
  };
  const media = Array.from({ length: 3000 }, (_, i) => ({
    media_id: i + 1,
    original_filename: `DSC_${i + 1}.jpg`,
    thumbnail: thumb(i),
    width: i % 7 === 0 ? 2000 : 3000,
    height: i % 7 === 0 ? 3000 : 2000,
  }));
  window.__FENNICK_WORLD__!({ signedIn: true, media: { "ev-1": media } });
};

describe("media grid in chromium", () => {
  it("keeps only the visible rows and six beyond each edge in the document while scrolling 3,000 items", { timeout: 150_000 }, async () => {
    const { page, context, problems } = await openApp(browser, bigGallery);
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Events", exact: true }).click();
    await page.locator(".evc", { hasText: "Harbour wedding" }).click();
    await page.locator(".mtile").first().waitFor();

    // Scroll to the end, page after page, one step per frame, timing every frame.
    const summary = await page.evaluate(async () => {
      const grid = document.querySelector<HTMLElement>(".mgrid")!;
      let scroller: HTMLElement | null = grid.parentElement;
      while (scroller && !/(auto|scroll|overlay)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      if (!scroller) throw new Error("no scrolling ancestor");
      const frames: number[] = [];
      const rowsSeen: number[] = [];
      let last = performance.now();
      const deadline = last + 100_000; // only a guard against a hang
      for (;;) {
        await new Promise(requestAnimationFrame);
        const now = performance.now();
        frames.push(now - last);
        last = now;
        rowsSeen.push(document.querySelectorAll(".mrow").length);
        const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2;
        const pages = window.__FENNICK_FAKE__!.callsOf("gallery_list").length;
        // 3,000 items are 50 full pages; the 51st, empty, ends the paging.
        if (atEnd && pages >= 51 && !document.querySelector(".load-sentinel > *")) break;
        if (now > deadline) break;
        scroller.scrollTop += scroller.clientHeight * 2;
      }
      frames.shift();
      const sorted = [...frames].sort((a, b) => a - b);
      const pick = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      return {
        frames: frames.length,
        medianMs: pick(0.5),
        p95Ms: pick(0.95),
        maxMs: sorted[sorted.length - 1],
        over20: frames.filter((f) => f > 20).length,
        maxRows: Math.max(...rowsSeen),
        pages: window.__FENNICK_FAKE__!.callsOf("gallery_list").length,
        viewport: scroller.clientHeight,
      };
    });
    console.info("media grid scroll:", JSON.stringify(summary));
    expect(summary.pages).toBe(51);

    // At the end, once the view holds still: the rows in the document are the visible band and
    // the six above it (nothing is below the last row).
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
    expect(summary.maxRows).toBeLessThanOrEqual(band.visible + 14);
    expect(problems).toEqual([]);
    await context.close();
  });
});
