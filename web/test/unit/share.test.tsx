import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SITE_BASE } from "../../src/api/site";
import { QrSymbol } from "../../src/qr";
import { ShareDialog } from "../../src/screens/event/parts/ShareDialog";
import { galleryLink, joinLink, joinPath } from "../../src/screens/share/links";
import { decodeModules } from "../support/qrDecode";
import { renderPage, toasts } from "./harness";
import { fake } from "./setup";

describe("share links", () => {
  it.each([
    ["ev-1", undefined, "/events/ev-1"],
    ["ev-1", "", "/events/ev-1"],
    ["ev-1", "J42", "/events/ev-1?code=J42"],
    ["ev-1", "R&D #2/é", "/events/ev-1?code=R%26D%20%232%2F%C3%A9"],
    // The id goes in unchanged.
    ["ev 1", "A", "/events/ev 1?code=A"],
  ])("event %j with join code %j joins at %j", (eventId, code, path) => {
    expect(joinPath(eventId, code)).toBe(path);
    expect(joinLink(eventId, code)).toBe(`${SITE_BASE}${path}`);
  });

  it("links the gallery under the event", () => {
    expect(galleryLink("ev-1")).toBe(`${SITE_BASE}/events/ev-1/gallery`);
  });
});

/** The module grid drawn by the dialog's QR path, read back from its unit squares. */
function drawnModules(): boolean[][] {
  const svg = screen.getByRole("img", { name: "QR code linking to this event" });
  const extent = Number(svg.getAttribute("viewBox")!.split(" ")[2]);
  const n = extent - 8;
  const grid = Array.from({ length: n }, () => new Array<boolean>(n).fill(false));
  for (const [, x, y] of svg.querySelector("path")!.getAttribute("d")!.matchAll(/M(\d+) (\d+)h1v1h-1z/g)) {
    grid[Number(y) - 4][Number(x) - 4] = true;
  }
  return grid;
}

const copy = (label: string) => act(async () => fireEvent.click(screen.getByRole("button", { name: label })));

function mount(joinCode: string | undefined, eventName = "Harbour wedding") {
  const onClose = vi.fn();
  renderPage(<ShareDialog open onClose={onClose} eventId="ev-1" eventName={eventName} joinCode={joinCode} />);
  return onClose;
}

describe("ShareDialog", () => {
  let clipboard: string[];
  beforeEach(() => {
    clipboard = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: (t: string) => Promise.resolve(void clipboard.push(t)) } });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("shows a join code unencoded and puts it encoded into the link and the QR code", async () => {
    mount("R&D #2/é");
    const link = `${SITE_BASE}/events/ev-1?code=R%26D%20%232%2F%C3%A9`;
    expect(screen.getByRole("dialog", { name: "Share this event" })).toBeTruthy();
    expect(screen.getByText("#R&D #2/é")).toBeTruthy();
    expect(screen.getByText(link)).toBeTruthy();
    expect(screen.getByText(`${SITE_BASE}/events/ev-1/gallery`)).toBeTruthy();
    expect(document.querySelector(".share-lead")!.textContent).toBe(
      "Guests scan this or open the link to join Harbour wedding and find their photos.",
    );
    expect(decodeModules(drawnModules())?.text).toBe(link);
    expect(screen.getByRole("img").getAttribute("width")).toBe("188");

    await copy("Copy join code");
    await copy("Copy join link");
    await copy("Copy gallery link");
    expect(clipboard).toEqual(["R&D #2/é", link, `${SITE_BASE}/events/ev-1/gallery`]);
    expect(toasts()).toEqual(["Join code copied.", "Join link copied.", "Gallery link copied."]);
  });

  it("without a join code shows the hint, no code row and a link without the code", () => {
    mount(undefined, "");
    expect(document.querySelector(".share-hint")!.textContent).toBe(
      "This event has no join code yet, so the code isn't embedded in the link — guests will need to be invited or request access.",
    );
    expect(screen.queryByText("Join code")).toBeNull();
    expect(screen.queryByRole("button", { name: "Copy join code" })).toBeNull();
    expect(screen.getByText(`${SITE_BASE}/events/ev-1`)).toBeTruthy();
    expect(decodeModules(drawnModules())?.text).toBe(`${SITE_BASE}/events/ev-1`);
    expect(document.querySelector(".share-lead")!.textContent).toContain("join the event and");
  });

  it("reports a failed copy", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    document.execCommand = vi.fn(() => false);
    mount("J1");
    await copy("Copy join link");
    expect(toasts()).toEqual(["Copy failed."]);
  });

  it("opens the join link in the browser, and stays open when that fails", async () => {
    const onClose = mount("J 1");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Open in browser" })));
    expect(fake.callsOf("plugin:opener|open_url")).toEqual([{ url: `${SITE_BASE}/events/ev-1?code=J%201` }]);
    fake.fail("plugin:opener|open_url", "refused");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Open in browser" })));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(toasts()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Close"));
    expect(onClose).toHaveBeenCalled();
  });

  it("encodes the link again only when it changes, also across closing and opening", () => {
    const encode = vi.spyOn(QrSymbol, "encodeText");
    const dialog = (open: boolean, joinCode: string) => (
      <ShareDialog open={open} onClose={() => {}} eventId="ev-cache" eventName="Cache" joinCode={joinCode} />
    );
    const view = renderPage(dialog(true, "A1"));
    view.rerender(dialog(true, "A1"));
    view.rerender(dialog(false, "A1"));
    view.rerender(dialog(true, "A1"));
    expect(encode).toHaveBeenCalledTimes(1);
    view.rerender(dialog(true, "B2"));
    expect(encode.mock.calls).toEqual([[`${SITE_BASE}/events/ev-cache?code=A1`], [`${SITE_BASE}/events/ev-cache?code=B2`]]);
  });
});
