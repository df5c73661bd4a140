// The Share dialog in chromium through the production build: the QR code it draws, read from
// the screen's pixels by an independent decoder, is the join link.
import type { Browser, BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePixels } from "../support/qrDecode";
import { launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

// The account's wedding carries a join code that needs encoding in a link.
const weddingWithJoinCode = () => {
  window.__FENNICK_WORLD__!({ signedIn: true });
  window.__FENNICK_FAKE__!.handle("event_detail", (args) => ({
    event_id: args.eventId,
    name: "Harbour wedding",
    join_code: "R&D 2026/é",
    can_manage: true,
    can_upload: true,
  }));
};

/** The RGBA pixels of a PNG, decoded by the browser in a blank page of its own. */
async function pngPixels(context: BrowserContext, png: Buffer) {
  const blank = await context.newPage();
  const image = await blank.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height, rgba: Array.from(ctx.getImageData(0, 0, bitmap.width, bitmap.height).data) };
  }, png.toString("base64"));
  await blank.close();
  return image;
}

describe("share dialog in chromium", () => {
  it("draws a QR code that reads back as the join link, with the code encoded in it", { timeout: 90_000 }, async () => {
    const { page, context, problems } = await openApp(browser, weddingWithJoinCode);
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Events", exact: true }).click();
    await page.locator(".evc", { hasText: "Harbour wedding" }).click();
    await page.getByRole("button", { name: "Share", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Share this event" });
    await dialog.waitFor();

    const link = "https://fennick.app/events/ev-1?code=R%26D%202026%2F%C3%A9";
    await dialog.getByText(link, { exact: true }).waitFor();
    await dialog.getByText("#R&D 2026/é", { exact: true }).waitFor();
    const qr = dialog.getByRole("img", { name: "QR code linking to this event" });
    // 188 px square once the dialog's opening animation has settled.
    await expect
      .poll(async () => {
        const box = await qr.boundingBox();
        return box && [Math.round(box.width), Math.round(box.height)];
      })
      .toEqual([188, 188]);

    const { width, height, rgba } = await pngPixels(context, await qr.screenshot());
    const decoded = decodePixels(Uint8ClampedArray.from(rgba), width, height);
    expect(decoded?.text).toBe(link);

    await dialog.getByRole("button", { name: "Open in browser" }).click();
    await expect
      .poll(() => page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("plugin:opener|open_url")))
      .toEqual([{ url: link }]);
    await dialog.getByRole("button", { name: "Close", exact: true }).first().click();
    await dialog.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
    await context.close();
  });
});
