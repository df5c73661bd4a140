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
const world = (withQueue = false) => {
  const fake = window.__FENNICK_FAKE__!;
  // A queue of one event: a running upload and a waiting one.
  const jobs = withQueue
    ? (["uploading", "pending"] as const).map((state, i) => ({
        id: `j-${i}`,
        event_id: "ev-1",
        event_name: "Harbour wedding",
        filename: `IMG_${i}.jpg`,
        state,
        pct: state === "uploading" ? 40 : 0,
        error: null,
        abs_path: `/card/IMG_${i}.jpg`,
        ext: "jpg",
        size_bytes: 3_000_000,
        duplicate: false,
      }))
    : [];
  window.__FENNICK_WORLD__!({ signedIn: true, jobs });
  let rows: StagedRow[] = [];
  const names = withQueue ? ["IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"] : ["DSC_0001.jpg", "DSC_0002.jpg", "CLIP_0003.mp4"];
  const files: StagedFile[] = names.map((name, i) => ({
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
    const { page, context, problems } = await openApp(browser, `(${world.toString()})()`);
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
      // In the order the rows show: by name.
      { paths: ["/card/DCIM/CLIP_0003.mp4", "/card/DCIM/DSC_0001.jpg"], eventId: "ev-1", eventName: "Harbour wedding", albumId: null, pathBytes: null },
    ]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("keeps the queue head's controls in place, shows thumbnails at their size and sets the group's name apart", async () => {
    const { page, context, problems } = await openApp(browser, `(${world.toString()})(true)`);
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: /^Upload/ }).click();
    const pause = page.getByRole("button", { name: "Pause", exact: true });
    await pause.waitFor();
    // Where Pause sits in the head, and the head's height, read at one moment: what is above
    // the head may move it meanwhile.
    const placed = () =>
      page.evaluate(() => {
        const h = document.querySelector(".up3-head")!.getBoundingClientRect();
        const button = [...document.querySelectorAll(".up3-head button")].find((b) => b.textContent === "Pause")!;
        const p = button.getBoundingClientRect();
        return [p.x - h.x, p.y - h.y, p.width, h.height];
      });
    const before = await placed();
    // The figures grow as a large queue runs fast: nothing under them may move.
    await page.evaluate(() =>
      window.__FENNICK_FAKE__!.emit("upload://progress", {
        events: [{ event_id: "ev-1", event_name: "Harbour wedding", completed: 12_345, failed: 1_234, total: 99_999 }],
        jobs: [],
        in_flight: 16,
        speed_mbps: 1.6,
        totals: { total: 99_999, queued: 86_404, uploading: 16, done: 12_345, failed: 1_234, all_bytes: 987_654_321_000, queued_bytes: 800_000_000_000, done_bytes: 123_456_789_000, paused: 0 },
        paused: false,
        rate_mbps: 123.4,
      }),
    );
    await page.getByText("123 MB/s").waitFor();
    expect(await placed()).toEqual(before);
    expect(await page.evaluate(findOverflow)).toEqual([]);

    // The group's name and its figures apart.
    const name = await page.locator(".up2-group-head strong").boundingBox();
    const figures = await page.locator(".up2-group-head .tnum").first().boundingBox();
    expect(figures!.x - (name!.x + name!.width)).toBeGreaterThanOrEqual(8);

    // Staged files by name as a person reads them, each thumbnail filling its box without a bevel.
    await page.evaluate(() => window.__FENNICK_FAKE__!.dropFiles(["/card/DCIM"]));
    await page.locator(".stage-row .up3-thumb-img").first().waitFor();
    expect(await page.locator(".stage-row .up3-name").allTextContents()).toEqual(["IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"]);
    const thumb = await page.evaluate(() => {
      const button = document.querySelector(".stage-row button.up3-thumb")!;
      const img = button.querySelector("img")!.getBoundingClientRect();
      const box = button.getBoundingClientRect();
      return { box: [box.width, box.height], img: [img.width, img.height], border: getComputedStyle(button).borderTopStyle };
    });
    expect(thumb).toEqual({ box: [34, 34], img: [34, 34], border: "none" });
    expect(problems).toEqual([]);
    await context.close();
  });
});
