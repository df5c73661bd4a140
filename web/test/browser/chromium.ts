// Debian's chromium driven by playwright-core, with the fake host injected before the
// interface loads and every policy violation and page error recorded.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { fileURLToPath } from "node:url";
import { inject } from "vitest";

export const CHROMIUM = process.env.FENNICK_CHROMIUM ?? "/usr/bin/chromium";
const FAKE_SCRIPT = fileURLToPath(new URL("../../.fake/fake-bridge.js", import.meta.url));

export function launchChromium(): Promise<Browser> {
  // playwright starts every browser with a fresh temporary profile of its own.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** Policy violations and page errors seen so far. */
  problems: string[];
}

/**
 * Opens the interface in a new context. `script` runs in the page before the interface,
 * after the fake host is installed, to script its answers.
 */
export async function openApp(browser: Browser, script?: () => void): Promise<AppPage> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    // Failed loads are reported below with their address.
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) problems.push(`console: ${m.text()}`);
  });
  page.on("response", (r) => {
    // The browser asks for a page icon on its own; the interface names none yet.
    if (r.status() >= 400 && new URL(r.url()).pathname !== "/favicon.ico") problems.push(`${r.status()} ${r.url()}`);
  });
  await page.exposeFunction("__reportViolation", (text: string) => problems.push(`policy: ${text}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      (window as unknown as { __reportViolation(t: string): void }).__reportViolation(
        `${e.violatedDirective} ${e.blockedURI}`,
      );
    });
  });
  await page.addInitScript({ path: FAKE_SCRIPT });
  if (script) await page.addInitScript(script);
  await page.goto(inject("baseUrl"));
  await page.getByRole("heading", { name: "Fennick", level: 1 }).waitFor();
  return { page, context, problems };
}
