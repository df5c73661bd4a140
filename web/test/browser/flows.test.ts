import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { UploadProgress } from "../../src/api/types";
import { findOverflow, launchChromium, openApp, shown } from "./chromium";

const SHOTS = fileURLToPath(new URL("../../.shots/", import.meta.url));

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
});

const signedOut = () => {
  window.__FENNICK_WORLD__!();
};
const signedIn = () => {
  window.__FENNICK_WORLD__!({ signedIn: true });
};

async function signInByEmail(page: Page) {
  await page.getByRole("button", { name: "Email", exact: true }).click();
  await page.getByLabel("Email", { exact: true }).fill("ana@studio.test");
  await page.getByLabel("Password", { exact: true }).fill("darkroom42");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.locator(".shell").waitFor();
}

const title = (page: Page) => page.locator(".tb-crumbs").textContent();

describe("interface in chromium", () => {
  it("signs in by e-mail into the shell, where each item of the sidebar shows its screen", async () => {
    const { page, context, problems } = await openApp(browser, signedOut);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.getByRole("button", { name: "Email", exact: true }).click();
    await page.getByLabel("Email", { exact: true }).fill("ana@studio.test");
    await page.getByLabel("Password", { exact: true }).fill("wrong-one");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByText("Invalid email or password.").waitFor();
    await signInByEmail(page);

    const nav = page.getByRole("navigation", { name: "Primary" });
    expect(await nav.locator(".sb-mini").textContent()).toContain("1,280 media · 2 events");
    expect(await page.locator(".tb-name").textContent()).toBe("Ana Lopez Studio");
    const labels = await nav.locator(".sb-tab").allTextContents();
    expect(labels).toEqual(["Dashboard", "Events", "Upload", "Camera Connect", "Lightroom", "Activity", "Storage", "Pro Plans", "Settings", "Account"]);
    for (const label of labels) {
      await nav.getByRole("button", { name: label, exact: true }).click();
      await expect.poll(() => title(page)).toBe(label);
      // The Dashboard greets the user instead of naming itself; Lightroom names its plugin; Camera Connect says what it does.
      const headings: Record<string, string> = { Dashboard: "Welcome back, Ana", Lightroom: "Lightroom plugin", "Camera Connect": "Connect a camera" };
      const heading = headings[label] ?? label;
      await expect.poll(() => page.locator(".shell-screen h1").textContent()).toBe(heading);
      expect(await nav.locator('[aria-current="page"]').textContent()).toBe(label);
    }
    const hides = await page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("content_hide").length);
    expect(hides).toBe(1);

    await page.getByRole("button", { name: /Ana Lopez Studio/ }).click();
    await page.getByRole("menuitem", { name: "Account" }).click();
    await expect.poll(() => title(page)).toBe("Account");
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(problems).toEqual([]);
    await context.close();
  });

  it("shows the site's sign-in page below a 48 px bar and comes back", async () => {
    const { page, context, problems } = await openApp(browser, signedOut);
    await page.getByRole("button", { name: "Sign in with Apple" }).click();
    const bar = page.locator(".auth-applebar");
    await bar.waitFor();
    expect(await bar.evaluate((b) => b.getBoundingClientRect().height)).toBe(48);
    expect(await page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("content_navigate"))).toEqual([{ path: "/login", left: 0, top: 48 }]);
    // The site's page signs in: the poll finds the session and the shell takes over.
    await page.evaluate(() => window.__FENNICK_FAKE__!.reply("session_info", { role: "photographer", user_id: "u-1" }));
    await page.locator(".shell").waitFor();
    expect(await page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("content_hide").length)).toBe(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([
    [960, 640, "light"],
    [960, 640, "dark"],
    [1280, 840, "light"],
    [1280, 840, "dark"],
  ] as const)("fits at %i×%i in %s, with nothing sticking out or cut off", async (width, height, scheme) => {
    const viewport = { width, height };
    const long = () => {
      window.__FENNICK_WORLD__!({
        profile: {
          name: "Anna-Maria Lopez de la Vega Photography Studio",
          plan: "Studio",
          total_events: 3,
          total_photos: 1234567,
          is_photographer: true,
        },
        managedPages: [{ photographer_id: 5, studio_name: "North Light Wedding and Portrait Collective" }],
        storage: { photos: 1234567, media: 1234567, videos: 0, events: 123, used_bytes: null, total_bytes: null },
      });
    };
    const { page, context, problems } = await openApp(browser, long, viewport);
    await page.emulateMedia({ colorScheme: scheme });
    const shot = async (name: string) => {
      await page.screenshot({ path: `${SHOTS}${name}-${viewport.width}x${viewport.height}-${scheme}.png` });
      expect(await page.evaluate(findOverflow), name).toEqual([]);
    };
    await shot("signin-phone");
    await page.getByRole("button", { name: "Email", exact: true }).click();
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await shot("signin-email-errors");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByRole("button", { name: "Create account" }).click();
    await shot("signup-errors");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await signInByEmail(page);
    const send = (inFlight: number) =>
      page.evaluate((in_flight) => {
        const progress: UploadProgress = {
          events: [{ event_id: "ev-1", event_name: "W", completed: 1, failed: 0, total: 120 }],
          jobs: [],
          in_flight,
          speed_mbps: 9,
        };
        window.__FENNICK_FAKE__!.emit("upload://progress", progress);
      }, inFlight);
    await send(0);
    await page.evaluate(() => window.__FENNICK_FAKE__!.emit("auth://stale", null));
    await page.getByText(/Uploads paused/).waitFor();
    await shot("shell-stale");
    await send(118);
    await page.locator(".sb-tab-badge").waitFor();
    await shot("shell");
    await page.getByRole("button", { name: /Anna-Maria/ }).click();
    await page.getByRole("menu").waitFor();
    await shot("account-menu");
    // The check itself sees a block that sticks out.
    await page.evaluate(() => {
      const wide = document.createElement("div");
      wide.className = "probe";
      wide.style.width = "4000px";
      wide.style.flex = "none";
      wide.style.height = "10px";
      document.querySelector(".page-head")!.append(wide);
    });
    expect(await page.evaluate(findOverflow)).toContain("div.probe is wider than div.page-head");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("keeps the theme across a reload and switches it from the sidebar", async () => {
    const { page, context, problems } = await openApp(browser, signedIn);
    const root = page.locator("html");
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await expect.poll(() => root.getAttribute("data-theme")).toBe("dark");
    expect(await page.locator(".sb-theme").textContent()).toBe("Light mode");

    await page.reload();
    await shown(page);
    await page.getByRole("button", { name: "Switch to light mode" }).waitFor();
    expect(await root.getAttribute("data-theme")).toBe("dark");
    expect(await page.evaluate(() => localStorage.getItem("fennick.theme.mode"))).toBe("dark");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(10, 10, 10)");
    expect(problems).toEqual([]);
    await context.close();
  });

  it("follows the system's colour scheme until a theme is chosen, and stops animations on request", async () => {
    const { page, context } = await openApp(browser, signedIn);
    await page.locator(".shell").waitFor();
    const root = page.locator("html");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => root.getAttribute("data-theme")).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => root.getAttribute("data-theme")).toBe("light");

    // The screen's script may still be arriving after the shell has shown: the locator waits for it.
    const motion = () => page.locator(".page").first().evaluate((el) => getComputedStyle(el).animationDuration);
    expect(await motion()).toBe("0.38s");
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await motion()).toBe("1e-05s");

    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await page.emulateMedia({ colorScheme: "dark" });
    await page.emulateMedia({ colorScheme: "light" });
    expect(await root.getAttribute("data-theme")).toBe("dark");
    await context.close();
  });
});
