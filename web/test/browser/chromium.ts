// Debian's chromium driven by playwright-core, with the fake host injected before the
// interface loads and every policy violation and page error recorded.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { fileURLToPath } from "node:url";
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, inject } from "vitest";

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

/** Where the tests leave their screenshots. */
export const SHOTS = fileURLToPath(new URL("../../.shots/", import.meta.url));

/** One chromium for the tests of a file, closed after them; call the answer inside a test. */
export function sharedChromium(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchChromium();
    mkdirSync(SHOTS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** Policy violations and page errors seen so far. */
  problems: string[];
}

/**
 * Opens the interface in a new context. `script` (a function, or source text) runs in the page
 * before the interface, after the fake host is installed, to script its answers.
 */
export async function openApp(
  browser: Browser,
  script?: (() => void) | string,
  viewport = { width: 1280, height: 840 },
): Promise<AppPage> {
  const context = await browser.newContext({ viewport });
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
  if (script) await page.addInitScript(typeof script === "string" ? { content: script } : script);
  await page.goto(inject("baseUrl"));
  await shown(page);
  return { page, context, problems };
}

/** Waits until the interface shows the sign-in screen or the signed-in layout. */
export const shown = (page: Page) => page.locator(".auth, .shell").first().waitFor();

/**
 * Elements that stick out of their parent, and text cut off without an ellipsis: what a layout
 * too narrow for its content shows. Runs in the page.
 */
export function findOverflow(): string[] {
  const name = (el: Element) =>
    `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${[...el.classList].map((c) => `.${c}`).join("")}`;
  const found: string[] = [];
  if (document.documentElement.scrollWidth > window.innerWidth) found.push("the page scrolls sideways");
  for (const el of document.querySelectorAll("body *")) {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || style.visibility === "hidden") continue;
    const parent = el.parentElement;
    // Menus and toasts float by design; what they hold is still checked against them.
    if (parent && style.position !== "absolute" && style.position !== "fixed") {
      const outer = parent.getBoundingClientRect();
      if (box.right > outer.right + 1 || box.left < outer.left - 1) found.push(`${name(el)} is wider than ${name(parent)}`);
    }
    const clips = style.overflowX === "hidden" || style.overflowX === "clip";
    if (clips && el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== "ellipsis") found.push(`${name(el)} cuts its content off`);
  }
  return found;
}
