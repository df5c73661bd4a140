import { existsSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { SCREEN_LOAD_ERROR } from "../../src/shell/lazyScreen";
import { launchChromium, openApp, shown } from "./chromium";
import { PRODUCTION_CSP } from "./server";

const web = fileURLToPath(new URL("../../", import.meta.url));
const dist = `${web}dist`;

/** The path of the one script the page names. */
function entryScript(): string {
  const html = readFileSync(`${dist}/index.html`, "utf8");
  return /<script\b[^>]*src="([^"]+)"/.exec(html)![1];
}

/** The paths of every other script of the build. */
function chunkScripts(): string[] {
  return distFiles()
    .filter((f) => f.endsWith(".js"))
    .map((f) => f.slice(dist.length))
    .filter((p) => p !== entryScript());
}

function distFiles(dir = dist): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? distFiles(`${dir}/${e.name}`) : [`${dir}/${e.name}`],
  );
}

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

describe("production build", () => {
  it("is one page naming one entry script and one stylesheet, with no inline code, no eval and nothing of the fake host", () => {
    const html = readFileSync(`${dist}/index.html`, "utf8");
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toMatch(/type="module"[^>]*src="\/assets\/index-[\w-]+\.js"/);
    expect(html).toMatch(/<link rel="stylesheet"[^>]*href="\/assets\/[\w-]+\.css"/);
    expect(html).not.toMatch(/<style|\son[a-z]+=|style="/i);

    const files = distFiles();
    expect(files.filter((f) => f.endsWith(".css"))).toHaveLength(1);
    // Every script is a file the program serves from its assets; the entry is one of them.
    const scriptFiles = files.filter((f) => f.endsWith(".js"));
    expect(scriptFiles.every((f) => f.startsWith(`${dist}/assets/`))).toBe(true);
    expect(scriptFiles).toContain(`${dist}${entryScript()}`);
    for (const file of files) {
      const text = readFileSync(file, "utf8");
      expect(text, file).not.toMatch(/__FENNICK_FAKE__|installFakeBridge|fake bridge/);
      expect(text, file).not.toMatch(/\beval\s*\(|new Function\s*\(/);
      expect(text, file).not.toMatch(/@import|url\(\s*["']?https?:/);
    }
  });

  it("paints the first screen from the entry script alone: the screens come as chunks it imports later", () => {
    const entry = readFileSync(`${dist}${entryScript()}`, "utf8");
    // A static import would be fetched and run before the first paint.
    expect(entry).not.toMatch(/(?:^|[;}\s])import\s*(?:[\w{*][^;]*?from\s*)?["'`]/);
    const chunks = chunkScripts();
    expect(chunks.length).toBeGreaterThan(1);
    for (const screen of ["Dashboard", "EventScreen", "UploadScreen", "SettingsScreen"]) {
      expect(chunks.some((c) => c.startsWith(`/assets/${screen}-`)), screen).toBe(true);
    }
  });

  it("serves the policy of the application's configuration", () => {
    const config = `${web}../config/app.json`;
    if (!existsSync(config)) return;
    const app = JSON.parse(readFileSync(config, "utf8")) as { app: { security: { csp: string } } };
    expect(app.app.security.csp).toBe(PRODUCTION_CSP);
  });

  it("loads under the production policy with no violation, while the policy does refuse inline code", async () => {
    const requests: string[] = [];
    const { page, context, problems } = await openApp(browser, () => {
      window.__FENNICK_WORLD__!();
    });
    page.on("request", (r) => requests.push(new URL(r.url()).pathname));
    await page.reload();
    await shown(page);
    await page.locator(".auth-logo").evaluate((img: HTMLImageElement) => img.decode());
    // The page first asks for the entry and the stylesheet only; right after its first paint
    // it fetches every screen's chunk, so a click later never waits for one.
    const chunks = chunkScripts();
    const asked = () => requests.filter((p) => p !== "/favicon.ico");
    await expect.poll(() => asked().filter((p) => chunks.includes(p)).sort()).toEqual([...chunks].sort());
    expect(asked().slice(0, 3)).toEqual(["/", entryScript(), expect.stringMatching(/^\/assets\/[\w-]+\.css$/)]);
    expect([...new Set(asked().slice(3))].sort()).toEqual(["/fennick-logo.png", ...chunks].sort());
    expect(problems).toEqual([]);

    const response = await page.request.get(inject("baseUrl"));
    expect(response.headers()["content-security-policy"]).toBe(PRODUCTION_CSP);

    // Code given as text, the way a page would smuggle it in: a string timer (compiled like
    // eval), an inline script element and an inline handler.
    await page.evaluate(() => {
      (setTimeout as unknown as (code: string, ms: number) => void)("window.__stringRan = true", 0);
      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true";
      document.body.appendChild(inline);
      const button = document.createElement("button");
      button.setAttribute("onclick", "window.__handlerRan = true");
      document.body.appendChild(button);
      button.click();
    });
    await expect.poll(() => problems.filter((p) => p.startsWith("policy:")).length).toBe(3);
    const ran = await page.evaluate(() => ["__stringRan", "__inlineRan", "__handlerRan"].filter((k) => k in window));
    expect(ran).toEqual([]);
    await context.close();
  });

  it("shows a screen whose chunk cannot be fetched as an error, while the rest of the window works", async () => {
    const { page, context, problems } = await openApp(browser, () => {
      window.__FENNICK_WORLD__!({ signedIn: true });
    });
    const dashboard = chunkScripts().find((c) => c.startsWith("/assets/Dashboard-"))!;
    await context.route(`**${dashboard}`, (route) => route.fulfill({ status: 404, body: "not found" }));
    await page.reload();
    await page.locator(".shell").waitFor();
    await page.getByRole("alert").filter({ hasText: SCREEN_LOAD_ERROR }).waitFor();
    await page.getByRole("navigation", { name: "Primary" }).getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(() => page.locator(".shell-screen h1").textContent()).toBe("Settings");
    expect(problems.length).toBeGreaterThan(0);
    for (const problem of problems) expect(problem).toMatch(new RegExp(`${dashboard}|${SCREEN_LOAD_ERROR}`));
    await context.close();
  });
});
