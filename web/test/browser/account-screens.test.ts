import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { findOverflow, openApp, SHOTS, sharedChromium } from "./chromium";

const browser = sharedChromium();

/** Signed in, with a long activity feed, a nearly full plan, an active package and long names. */
const busyAccount = () => {
  window.__FENNICK_WORLD__!({ signedIn: true });
  const fake = window.__FENNICK_FAKE__!;
  const types = ["media.upload_complete", "download_failed", "invite_sent", "gallery_settings_changed_by_a_very_long_editor_name"];
  fake.handle("activity_list", (args) => ({
    items: Array.from({ length: Number(args.offset) < 60 ? 30 : 5 }, (_, i) => ({
      id: Number(args.offset) + i,
      type: types[i % types.length],
      message: i % 3 ? null : "Anna-Maria uploaded 1,204 photos to the Harbour wedding of the Lopez de la Vega family",
      created_at: new Date(Date.now() - i * 3_600_000).toISOString(),
      actor_role: "photographer",
    })),
  }));
  fake.reply("plans_mine", {
    account_plan: { tier: "studio_pro_plus", storage_used_bytes: 9.6 * 1024 ** 3, storage_budget_bytes: 10 * 1024 ** 3, active_event_limit: 1 },
  });
  fake.reply("pro_status", { active: true, package_key: "pro", display_name: "Pro", expires_at: "2026-01-31T00:00:00Z" });
  fake.reply("packages_catalog", {
    photographer_packages: [
      { key: "studio", display_name: "Studio Unlimited Delivery", badge: "premium", tagline: "White-label galleries for teams", price_rupees: 150000, duration_days: 365, perks: ["White label", "Priority face-search across every event"], sort_order: 3 },
      { key: "starter", display_name: "Starter", price_rupees: 499, duration_days: 0, perks: ["5 events"], sort_order: 1 },
      { key: "pro", display_name: "Pro", badge: "most_popular", price_rupees: 1999, duration_days: 30, perks: ["Face search"], sort_order: 2 },
    ],
  });
};

const open = async (page: Page, label: string, heading: string) => {
  await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: label, exact: true }).click();
  await page.locator(".shell-screen h1", { hasText: heading }).waitFor();
};

describe("account screens in chromium", () => {
  it("mints a plugin token that is shown once, then lists and revokes it", async () => {
    const { page, context, problems } = await openApp(browser(), busyAccount);
    await open(page, "Lightroom", "Lightroom plugin");
    await page.getByText("No tokens yet").waitFor();
    await page.locator(".page-actions").getByRole("button", { name: "New token" }).click();
    await page.getByPlaceholder("Studio iMac").fill("  Studio iMac  ");
    await page.getByPlaceholder("Studio iMac").press("Enter");
    const once = page.getByRole("dialog", { name: "Copy your token now" });
    await once.waitFor();
    expect(await once.locator(".lr-secret-val").textContent()).toBe("fpt_1_secret");
    await page.screenshot({ path: `${SHOTS}lightroom-token.png` });
    await once.getByRole("button", { name: "Done" }).click();
    await once.waitFor({ state: "detached" });
    expect(await page.locator(".lr-token-label").allTextContents()).toEqual(["Studio iMac"]);
    expect(await page.locator("body").textContent()).not.toContain("fpt_1_secret");
    await page.getByRole("button", { name: "Revoke" }).click();
    await page.locator(".lr-token .chip", { hasText: "Revoked" }).waitFor();
    expect(problems).toEqual([]);
    await context.close();
  });

  it.each([
    [960, 640, "light"],
    [1280, 840, "dark"],
  ] as const)("fits at %i×%i in %s: activity with more pages, storage near full, and the plans", async (width, height, scheme) => {
    const { page, context, problems } = await openApp(browser(), busyAccount, { width, height });
    await page.emulateMedia({ colorScheme: scheme });
    const shot = async (name: string) => {
      await page.screenshot({ path: `${SHOTS}${name}-${width}x${height}-${scheme}.png` });
      expect(await page.evaluate(findOverflow), name).toEqual([]);
    };

    await open(page, "Activity", "Activity");
    await expect.poll(() => page.locator(".act-item").count()).toBe(30);
    await page.locator(".load-sentinel").scrollIntoViewIfNeeded();
    await expect.poll(() => page.locator(".act-item").count()).toBe(60);
    await page.locator(".load-sentinel").scrollIntoViewIfNeeded();
    await expect.poll(() => page.locator(".act-item").count()).toBe(65);
    await page.locator(".page").evaluate((p) => p.scrollTo(0, 0));
    await shot("activity");

    await open(page, "Storage", "Storage");
    await page.locator(".sm-fill-danger").waitFor();
    expect(await page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("96");
    expect(await page.locator(".storage-meter .chip").textContent()).toBe("Studio Pro Plus");
    await shot("storage");

    await open(page, "Pro Plans", "Pro Plans");
    expect(await page.locator(".plan-price").allTextContents()).toEqual(["₹499", "₹1,999/ 30d", "₹1,50,000/ 365d"]);
    expect(await page.getByRole("button", { name: "Current plan" }).isDisabled()).toBe(true);
    await shot("plans");
    expect(problems).toEqual([]);
    await context.close();
  });
});
