import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { UploadProgress } from "../../src/api/types";
import { launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const emptyQueue = () => {
  window.__FENNICK_FAKE__!.reply("upload_queue", []);
};

describe("interface in chromium", () => {
  it("keeps the theme and the preferences across a reload", async () => {
    const { page, context, problems } = await openApp(browser, emptyQueue);
    const root = page.locator("html");
    await page.getByRole("radio", { name: "Dark" }).click();
    await expect.poll(() => root.getAttribute("data-theme")).toBe("dark");
    const ask = page.getByRole("switch", { name: "Ask before deleting" });
    expect(await ask.getAttribute("aria-checked")).toBe("true");
    await ask.click();

    await page.reload();
    await page.getByRole("heading", { name: "Fennick", level: 1 }).waitFor();
    expect(await root.getAttribute("data-theme")).toBe("dark");
    expect(await page.getByRole("radio", { name: "Dark" }).getAttribute("aria-checked")).toBe("true");
    expect(await ask.getAttribute("aria-checked")).toBe("false");
    const stored = await page.evaluate(() => [localStorage.getItem("fennick.theme.mode"), localStorage.getItem("fennick.prefs")]);
    expect(stored[0]).toBe("dark");
    expect(JSON.parse(stored[1]!)).toMatchObject({ confirmDelete: false });
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe("rgb(10, 10, 10)");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("follows the system's colour scheme in System mode until a theme is chosen", async () => {
    const { page, context } = await openApp(browser, emptyQueue);
    const root = page.locator("html");
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.emulateMedia({ colorScheme: "light" });
    expect(await root.getAttribute("data-theme")).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => root.getAttribute("data-theme")).toBe("dark");
    expect(await background()).toBe("rgb(10, 10, 10)");

    await page.getByRole("button", { name: "Switch theme" }).click();
    await expect.poll(() => root.getAttribute("data-theme")).toBe("light");
    await page.emulateMedia({ colorScheme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    expect(await root.getAttribute("data-theme")).toBe("light");
    expect(await background()).toBe("rgb(244, 249, 245)");
    await context.close();
  });

  it("stops animations when the system asks for reduced motion", async () => {
    const { page, context } = await openApp(browser, emptyQueue);
    const progress: UploadProgress = {
      events: [{ event_id: "e1", event_name: "Wedding", completed: 1, failed: 0, total: 4 }],
      jobs: [],
      in_flight: 1,
      speed_mbps: 3,
    };
    await page.evaluate((p) => window.__FENNICK_FAKE__!.emit("upload://progress", p), progress);
    const spinner = page.locator(".upload-overview .spinner");
    await spinner.waitFor();
    const motion = () =>
      page.evaluate(() => {
        const style = (sel: string) => getComputedStyle(document.querySelector(sel)!);
        return {
          spinner: style(".upload-overview .spinner").animationName,
          page: style(".page").animationDuration,
          fill: style(".bar-fill").transitionDuration,
        };
      });
    expect(await motion()).toEqual({ spinner: "spin", page: "0.38s", fill: "0.3s" });
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await motion()).toEqual({ spinner: "none", page: "1e-05s", fill: "1e-05s" });
    await context.close();
  });

  it("keeps the focus inside an open dialog and closes it on Escape", async () => {
    const { page, context } = await openApp(browser, emptyQueue);
    const about = page.getByRole("button", { name: "About" });
    await about.click();
    const dialog = page.getByRole("dialog", { name: "About Fennick" });
    await dialog.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent);
    expect(await dialog.evaluate((d) => d === document.activeElement)).toBe(true);

    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Close");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Open web dashboard");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Done");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Close");
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("Done");

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await about.evaluate((b) => b === document.activeElement)).toBe(true);
    await context.close();
  });

  it("shows the upload badge, speed and per-event figures as progress arrives", async () => {
    const { page, context, problems } = await openApp(browser, () => {
      const job = (id: string, state: string) => ({
        id,
        event_id: "e1",
        event_name: "Wedding",
        filename: `${id}.jpg`,
        state,
        pct: 0,
        error: null,
        abs_path: `/c/${id}.jpg`,
        ext: "jpg",
        size_bytes: 1,
        duplicate: false,
      });
      window.__FENNICK_FAKE__!.reply("upload_queue", [job("a", "done"), job("b", "pending"), job("c", "pending")]);
    });
    const overview = page.getByLabel("Uploads");
    const wedding = overview.locator('[data-event="e1"]');
    await expect.poll(() => wedding.textContent()).toContain("1/3");
    expect(await overview.getByLabel("1 uploading").textContent()).toBe("1");
    expect(await wedding.textContent()).toContain("33%");
    expect(await overview.getByLabel("Upload speed").textContent()).toBe("—");

    const send = (p: UploadProgress) => page.evaluate((x) => window.__FENNICK_FAKE__!.emit("upload://progress", x), p);
    await send({
      events: [
        { event_id: "e1", event_name: "Wedding", completed: 2, failed: 0, total: 3 },
        { event_id: "e2", event_name: "Portraits", completed: 0, failed: 0, total: 5 },
      ],
      jobs: [],
      in_flight: 2,
      speed_mbps: 12.4,
    });
    await expect.poll(() => overview.getByLabel("Upload speed").textContent()).toBe("12 MB/s");
    expect(await overview.getByLabel("2 uploading").textContent()).toBe("2");
    expect(await wedding.textContent()).toContain("67%");
    expect(await overview.locator('[data-event="e2"]').textContent()).toContain("0/5");

    await send({
      events: [
        { event_id: "e1", event_name: "Wedding", completed: 3, failed: 0, total: 3 },
        { event_id: "e2", event_name: "Portraits", completed: 4, failed: 1, total: 5 },
      ],
      jobs: [],
      in_flight: 0,
      speed_mbps: 9.5,
    });
    await expect.poll(() => overview.getByLabel("Upload speed").textContent()).toBe("9.5 MB/s");
    expect(await overview.locator(".sb-tab-badge").count()).toBe(0);
    expect(await overview.textContent()).toContain("7 of 8 done · 1 failed");
    expect(await wedding.textContent()).toContain("Done");
    expect(problems).toEqual([]);
    await context.close();
  });
});
