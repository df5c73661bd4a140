import { describe, expect, it, vi } from "vitest";
import { copyToClipboard, isEditableTarget } from "../../src/api/dom";
import { hideSiteView, openSitePage, openWebDashboard, showSiteLogin, SITE_BASE } from "../../src/api/site";
import { fake } from "./setup";

describe("clipboard", () => {
  it("uses the clipboard interface when it works", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await expect(copyToClipboard("token-1")).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith("token-1");
    vi.unstubAllGlobals();
  });

  it("falls back to the copy command, and answers false when that throws, leaving no text area", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    let copied = "";
    document.execCommand = vi.fn(() => {
      copied = document.querySelector("textarea")?.value ?? "";
      return true;
    });
    await expect(copyToClipboard("token-2")).resolves.toBe(true);
    expect(copied).toBe("token-2");

    document.execCommand = vi.fn(() => {
      throw new Error("no copy here");
    });
    await expect(copyToClipboard("token-3")).resolves.toBe(false);
    expect(document.querySelector("textarea")).toBeNull();
    vi.unstubAllGlobals();
  });
});

describe("keyboard targets", () => {
  it.each([
    ["input", true],
    ["textarea", true],
    ["select", true],
    ["button", false],
    ["div", false],
  ])("%s is editable: %s", (tag, editable) => {
    expect(isEditableTarget(document.createElement(tag))).toBe(editable);
  });

  it("counts content-editable elements and ignores targets without a tag", () => {
    const div = document.createElement("div");
    Object.defineProperty(div, "isContentEditable", { value: true });
    expect(isEditableTarget(div)).toBe(true);
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
  });
});

describe("site view and pages", () => {
  it("shows the site's sign-in below the bar, hides it, and opens pages in the browser", async () => {
    fake.reply("content_navigate", null);
    fake.reply("content_hide", null);
    await showSiteLogin();
    await hideSiteView();
    await openWebDashboard();
    await openSitePage("/account");
    expect(fake.calls).toEqual([
      { cmd: "content_navigate", args: { path: "/login", left: 0, top: 48 } },
      { cmd: "content_hide", args: {} },
      { cmd: "plugin:opener|open_url", args: { url: `${SITE_BASE}/photographer/dashboard` } },
      { cmd: "plugin:opener|open_url", args: { url: `${SITE_BASE}/account` } },
    ]);
  });

  it("follows the site base the host hands over, else keeps the built-in one", async () => {
    expect(SITE_BASE).toBe("https://fennick.app");
    window.__FENNICK_SITE_BASE__ = "http://127.0.0.1:5/site";
    vi.resetModules();
    const site = await import("../../src/api/site");
    delete window.__FENNICK_SITE_BASE__;
    expect(site.SITE_BASE).toBe("http://127.0.0.1:5/site");
  });
});
