import { existsSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium, openApp, shown } from "./chromium";
import { PRODUCTION_CSP } from "./server";

const web = fileURLToPath(new URL("../../", import.meta.url));
const dist = `${web}dist`;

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
  it("is one page, one script and one stylesheet, with no inline code, no eval and nothing of the fake host", () => {
    const html = readFileSync(`${dist}/index.html`, "utf8");
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toMatch(/type="module"[^>]*src="\/assets\/index-[\w-]+\.js"/);
    expect(html).toMatch(/<link rel="stylesheet"[^>]*href="\/assets\/index-[\w-]+\.css"/);
    expect(html).not.toMatch(/<style|\son[a-z]+=|style="/i);

    const files = distFiles();
    expect(files.filter((f) => f.endsWith(".js"))).toHaveLength(1);
    expect(files.filter((f) => f.endsWith(".css"))).toHaveLength(1);
    for (const file of files) {
      const text = readFileSync(file, "utf8");
      expect(text, file).not.toMatch(/__FENNICK_FAKE__|installFakeBridge|fake bridge/);
      expect(text, file).not.toMatch(/\beval\s*\(|new Function\s*\(/);
      expect(text, file).not.toMatch(/@import|url\(\s*["']?https?:/);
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
    expect(problems).toEqual([]);
    expect(requests.filter((p) => p !== "/favicon.ico")).toEqual([
      "/",
      expect.stringMatching(/^\/assets\/index-.*\.js$/),
      expect.stringMatching(/^\/assets\/index-.*\.css$/),
      "/fennick-logo.png",
    ]);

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
});
