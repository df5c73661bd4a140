// An event's Albums, People, Selections, Deleted and Insights tabs in chromium through the
// production build with the fake host: each tab's content, no policy or page errors, and
// nothing sticking out of its box at a small and a large window; at the window's minimum size
// every tab of the row is whole and can be picked.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findOverflow, launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const weddingGallery = () => {
  const thumb = (hue: number) =>
    `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"><rect width="30" height="20" fill="hsl(${hue},40%,50%)"/></svg>`)}`;
  const media = Array.from({ length: 9 }, (_, i) => ({
    media_id: i + 1,
    original_filename: `DSC_${i + 1}.jpg`,
    thumbnail: thumb(i * 40),
    photo: thumb(i * 40),
    width: 3000,
    height: 2000,
  }));
  window.__FENNICK_WORLD__!({ signedIn: true, media: { "ev-1": media } });
};

async function openWedding(page: Page) {
  await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Events", exact: true }).click();
  await page.locator(".evc", { hasText: "Harbour wedding" }).click();
  await page.locator(".mtile").first().waitFor();
}

const overflow = (page: Page) => page.evaluate(findOverflow);

const tab = (page: Page, label: string) => page.getByRole("tab", { name: label, exact: true }).click();

describe("event tabs in chromium", () => {
  it.each([
    { width: 1280, height: 840 },
    { width: 1600, height: 1000 },
  ])("shows albums, people, selections, deleted media and insights at $width×$height", async (viewport) => {
    const { page, context, problems } = await openApp(browser, weddingGallery, viewport);
    await openWedding(page);

    await tab(page, "Albums");
    await page.locator(".album-card").first().waitFor();
    expect(await page.locator(".album-card-meta").allTextContents()).toEqual(["3 photos"]);
    expect(await overflow(page)).toEqual([]);
    await page.locator(".album-card").click();
    await expect.poll(() => page.locator(".mtile").count()).toBe(3);
    expect(await page.locator(".tabpane-bar .tnum").textContent()).toBe("3 loaded");
    expect(await overflow(page)).toEqual([]);

    await tab(page, "People");
    await expect.poll(() => page.locator(".person").count()).toBe(3);
    await page.locator(".person").first().click();
    await page.getByText("Person #1 · 3 photos").waitFor();
    await expect.poll(() => page.locator(".mtile").count()).toBe(3);

    await tab(page, "Selections");
    await page.getByText("1 person · 4 picked").waitFor();
    await page.locator(".sel-group-toggle").click();
    await expect.poll(() => page.locator(".sel-group-body .mtile").count()).toBe(4);
    expect(await overflow(page)).toEqual([]);

    await tab(page, "Deleted");
    await page.getByRole("heading", { name: "Nothing deleted" }).waitFor();

    await tab(page, "Insights");
    await page.getByText("2 clients · 14 downloads").waitFor();
    expect(await page.locator(".eng-rail-title").allTextContents()).toEqual(["Top downloaded", "Top favorited"]);
    await page.getByRole("button", { name: "Most recent" }).click();
    await page.getByText("2 clients · 14 downloads").waitFor();
    const sorts = await page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("download_activity").map((a) => a.sort));
    expect(sorts).toEqual(["count", "last"]);
    expect(await overflow(page)).toEqual([]);

    expect(problems).toEqual([]);
    await context.close();
  });

  it("keeps all ten tabs whole and reachable at the window's minimum size 960×640", async () => {
    const { page, context, problems } = await openApp(browser, weddingGallery, { width: 960, height: 640 });
    await openWedding(page);
    const tabs = page.getByRole("tab");
    const labels = await tabs.allTextContents();
    expect(labels).toHaveLength(10);
    // Each tab lies inside the row and inside the window, so none is cut off or out of reach.
    const cut = await page.evaluate(() => {
      const row = document.querySelector('[role="tablist"]')!.getBoundingClientRect();
      return [...document.querySelectorAll('[role="tab"]')]
        .filter((t) => {
          const box = t.getBoundingClientRect();
          return box.left < row.left || box.right > row.right || box.right > window.innerWidth || box.bottom > row.bottom;
        })
        .map((t) => t.textContent);
    });
    expect(cut).toEqual([]);
    expect(await overflow(page)).toEqual([]);
    for (const label of ["Insights", "Design", "Media"]) {
      const picked = tabs.filter({ hasText: label }).first();
      await picked.click();
      await expect.poll(() => picked.getAttribute("aria-selected")).toBe("true");
    }
    expect(problems).toEqual([]);
    await context.close();
  });
});
