// The Upload screen in chromium through the production build: a drop is staged with its
// duplicate marked and started without it; the queue shows the event's jobs.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { StagedFile, StagedRow } from "../../src/api/types";
import { findOverflow, launchChromium, openApp } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

// A small native staging list for the fake host, in the page.
const world = () => {
  const fake = window.__FENNICK_FAKE__!;
  window.__FENNICK_WORLD__!({ signedIn: true });
  let rows: StagedRow[] = [];
  const files: StagedFile[] = ["DSC_0001.jpg", "DSC_0002.jpg", "CLIP_0003.mp4"].map((name, i) => ({
    path: `/card/DCIM/${name}`,
    name,
    ext: name.split(".")[1],
    size_bytes: 1_000_000 * (i + 1),
    media_type: name.endsWith("mp4") ? "video" : "photo",
  }));
  fake.reply("stage_paths", files);
  fake.handle("staged_list", () => ({ files: rows, dropped: 0, album_id: null, album_name: null }));
  fake.handle("staged_add", (args) => {
    rows = [...rows, ...(args.files as StagedFile[]).map((f) => ({ ...f, is_duplicate: false }))];
    return null;
  });
  fake.handle("staged_mark_duplicates", (args) => {
    rows = rows.map((r) => ({ ...r, is_duplicate: (args.dupPaths as string[]).includes(r.path) }));
    return null;
  });
  fake.handle("staged_clear", () => {
    rows = [];
    return null;
  });
  fake.reply("check_duplicates", [{ filename: "DSC_0002.jpg", size: 2_000_000 }]);
  fake.reply("albums_list", { items: [] });
  fake.reply("local_preview", "data:image/gif;base64,R0lGODlhAQABAAAAACw=");
  fake.reply("import_paths", { batch_id: "b-1", queued: 2, not_queued: 0, first_error: null });
};

describe("Upload screen in chromium", () => {
  it("stages a drop, marks the duplicate and uploads only the rest", async () => {
    const { page, context, problems } = await openApp(browser, world);
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Upload", exact: true }).click();
    await page.locator(".up2-drop").waitFor();
    await page.evaluate(() => window.__FENNICK_FAKE__!.dropFiles(["/card/DCIM"]));
    await page.locator(".stage-row.is-dupe").waitFor();
    expect(await page.locator(".stage-card h2").textContent()).toBe("3 files · 5.7 MB ready · 1 duplicate for “Harbour wedding”");
    expect(await page.evaluate(findOverflow)).toEqual([]);
    await page.getByRole("button", { name: "Upload 2 files" }).click();
    await page.getByText("Uploading 2 files → Harbour wedding · 1 already in event skipped").waitFor();
    const sent = await page.evaluate(() => window.__FENNICK_FAKE__!.callsOf("import_paths"));
    expect(sent).toEqual([
      { paths: ["/card/DCIM/DSC_0001.jpg", "/card/DCIM/CLIP_0003.mp4"], eventId: "ev-1", eventName: "Harbour wedding", albumId: null, pathBytes: null },
    ]);
    expect(problems).toEqual([]);
    await context.close();
  });
});
