import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptWorld, type WorldOptions } from "../../src/fake/world";
import { LightroomPluginScreen } from "../../src/screens/lightroom/LightroomPluginScreen";
import { ProPlansScreen } from "../../src/screens/plans/ProPlansScreen";
import { StorageMeter } from "../../src/screens/storage/StorageMeter";
import type { StoreSeed } from "../../src/stores/bundle";
import { press, renderScreen, renderShell, tick, toasts } from "./harness";
import { fake } from "./setup";

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

// The sentinel's observer: the test says when the end of the list comes into view.
const observers = new Set<{ report: IntersectionObserverCallback }>();
class StubObserver {
  constructor(readonly report: IntersectionObserverCallback) {}
  observe() {
    observers.add(this);
  }
  disconnect() {
    observers.delete(this);
  }
}
const scrollToEnd = () =>
  act(() => observers.forEach((o) => o.report([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver)));

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("IntersectionObserver", StubObserver);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  observers.clear();
});

/** Signed into the shell; `script` changes the world's answers before the first render. */
async function signedIn(options: WorldOptions = {}, sidebarItem?: string, script?: () => void) {
  scriptWorld(fake, { signedIn: true, ...options });
  script?.();
  renderShell();
  await tick();
  await tick();
  if (sidebarItem) {
    await press(sidebarItem);
    await tick();
  }
}

/** A screen alone, with only the shared data it reads. */
async function alone(node: ReactElement, data: StoreSeed) {
  renderScreen(node, { actingPhotographerId: null, actingStudio: null, storage: null, ...data });
  await tick();
}

describe("Lightroom plugin screen", () => {
  it("mints a token under a trimmed label, shows it once, and lists it without the secret", async () => {
    await signedIn({}, "Lightroom");
    expect(screen.getByText("No tokens yet")).toBeTruthy();
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "New token" })[0]));
    const label = screen.getByPlaceholderText<HTMLInputElement>("Studio iMac");
    const mintButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Mint token" });
    act(() => fireEvent.change(label, { target: { value: "   " } }));
    expect(mintButton().disabled).toBe(true);
    act(() => fireEvent.keyDown(label, { key: "Enter" }));
    await tick();
    expect(fake.callsOf("plugin_token_create")).toEqual([]);

    act(() => fireEvent.change(label, { target: { value: "  Studio iMac  " } }));
    act(() => fireEvent.keyDown(label, { key: "Enter" }));
    // Enter again while the mint is under way starts no second one.
    act(() => fireEvent.keyDown(label, { key: "Enter" }));
    await tick();
    expect(fake.callsOf("plugin_token_create")).toEqual([{ label: "Studio iMac", actingPhotographerId: null }]);
    const once = screen.getByRole("dialog", { name: "Copy your token now" });
    expect(within(once).getByText("fpt_1_secret")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "New plugin token" })).toBeNull();

    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    await tick();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.textContent).not.toContain("fpt_1_secret");
    expect(texts(".lr-token-label")).toEqual(["Studio iMac"]);
    expect(texts(".lr-token-meta")[0]).toMatch(/^Created .+ · never used$/);
  });

  it("revokes a token without asking, and shows it revoked", async () => {
    const token = { id: 4, label: "Studio iMac", created_at: "2025-06-01T10:00:00Z", last_used_at: null, revoked: false };
    await signedIn({}, "Lightroom", () => fake.handle("plugin_tokens_list", () => [token]));
    fake.handle("plugin_token_revoke", () => {
      token.revoked = true;
      return null;
    });
    // A double press before the button redraws as busy still revokes once.
    const revoke = screen.getByRole("button", { name: "Revoke" });
    act(() => {
      fireEvent.click(revoke);
      fireEvent.click(revoke);
    });
    await tick();
    expect(fake.callsOf("plugin_token_revoke")).toEqual([{ id: 4, actingPhotographerId: null }]);
    expect(toasts()).toEqual(["Token revoked."]);
    expect(screen.queryByRole("button", { name: "Revoke" })).toBeNull();
    expect(document.querySelector(".lr-token .chip")?.textContent).toBe("Revoked");
  });

  it("copies the token, keeps the dialog on a failed mint, and reports a failed revoke", async () => {
    await signedIn({}, "Lightroom");
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    fake.fail("plugin_token_create", "backend 422: label is required");
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "New token" })[0]));
    act(() => fireEvent.change(screen.getByPlaceholderText("Studio iMac"), { target: { value: "Laptop" } }));
    await press("Mint token");
    await tick();
    expect(toasts()).toEqual(["Couldn't mint token: backend 422: label is required"]);
    expect(screen.getByPlaceholderText<HTMLInputElement>("Studio iMac").value).toBe("Laptop");

    fake.reply("plugin_token_create", { id: 8, token: "fpt_8_secret" });
    fake.reply("plugin_tokens_list", [{ id: 8, label: "Laptop", created_at: "2025-06-01T10:00:00Z", revoked: false }]);
    await press("Mint token");
    await tick();
    await press("Copy token");
    await tick();
    expect(writeText).toHaveBeenCalledWith("fpt_8_secret");
    expect(toasts()).toContain("Token copied.");
    await press("Done");
    expect(document.body.textContent).not.toContain("fpt_8_secret");

    fake.fail("plugin_token_revoke", "network error: offline");
    const lists = fake.callsOf("plugin_tokens_list").length;
    await press("Revoke");
    await tick();
    expect(toasts()).toContain("Revoke failed: network error: offline");
    expect(fake.callsOf("plugin_tokens_list")).toHaveLength(lists);
    expect(texts(".lr-token-label")).toEqual(["Laptop"]);
  });

  it("manages the acting studio's tokens for a crew member, and says so when access went away", async () => {
    await signedIn(
      { claims: { role: "attendee", user_id: "u-9" }, managedPages: [{ photographer_id: 5, studio_name: " North Light " }] },
      "Lightroom",
      () => fake.fail("plugin_tokens_list", "forbidden: not your studio"),
    );
    expect(fake.callsOf("plugin_tokens_list")).toEqual([{ actingPhotographerId: "5" }]);
    expect(screen.getByText("You can't manage this studio's plugin tokens")).toBeTruthy();
  });

  it.each([
    ["neither photographer nor crew", { isPhotographer: false, isCrew: false }, "The Lightroom plugin is a photographer feature"],
    ["crew before the studio is chosen", { isPhotographer: false, isCrew: true }, "Loading your studio…"],
  ])("calls nothing for a user who is %s", async (_, data, shown) => {
    await alone(<LightroomPluginScreen />, data);
    expect(screen.getByText(shown)).toBeTruthy();
    expect(fake.calls).toEqual([]);
  });
});

describe("Activity screen", () => {
  const entry = (n: number) => ({
    id: n,
    type: n % 2 ? "media.upload_complete" : "download_failed",
    message: n === 0 ? "First of all" : null,
    created_at: "2025-06-14T10:00:00Z",
    actor_role: "photographer",
  });

  it("pages by 30 while the user scrolls, and ends the feed on a short page", async () => {
    const feed = Array.from({ length: 45 }, (_, i) => entry(i));
    await signedIn({}, "Activity", () =>
      fake.handle("activity_list", (args) => ({
        items: feed.slice(Number(args.offset), Number(args.offset) + Number(args.limit)),
      })),
    );
    expect(fake.callsOf("activity_list")).toEqual([{ eventId: null, limit: 30, offset: 0 }]);
    expect(document.querySelectorAll(".act-item")).toHaveLength(30);
    const first = document.querySelector(".act-item")!;
    expect(first.querySelector(".act-msg")?.textContent).toBe("First of all");
    expect(first.querySelector(".act-dot")?.className).toBe("act-dot dot-danger");
    expect(texts(".act-item .act-msg")[1]).toBe("Media upload complete");

    scrollToEnd();
    await tick();
    expect(fake.callsOf("activity_list").map((a) => a.offset)).toEqual([0, 30]);
    expect(document.querySelectorAll(".act-item")).toHaveLength(45);
    scrollToEnd();
    await tick();
    expect(fake.callsOf("activity_list")).toHaveLength(2);

    await press("Refresh");
    await tick();
    expect(fake.callsOf("activity_list").map((a) => a.offset)).toEqual([0, 30, 0]);
    expect(document.querySelectorAll(".act-item")).toHaveLength(30);
  });

  it("drops a scroll during a load, replaces the list on a failed page, and starts again on retry", async () => {
    let fail = false;
    const pending: (() => void)[] = [];
    await signedIn({}, "Activity", () =>
      fake.handle("activity_list", (args) => {
        if (fail) throw "backend 400: bad offset";
        const items = Array.from({ length: 30 }, (_, i) => entry(Number(args.offset) + i));
        return Number(args.offset) === 0 ? { items } : new Promise((resolve) => pending.push(() => resolve({ items })));
      }),
    );
    scrollToEnd();
    await press("Refresh");
    await tick();
    expect(fake.callsOf("activity_list").map((a) => a.offset)).toEqual([0, 30]);
    expect(document.querySelector(".load-sentinel .spinner")).toBeTruthy();
    fail = true;
    pending.forEach((resolve) => resolve());
    await tick();
    scrollToEnd();
    await tick();
    expect(screen.getByText("bad offset")).toBeTruthy();
    expect(document.querySelectorAll(".act-item")).toHaveLength(0);
    fail = false;
    await press("Try again");
    await tick();
    expect(fake.callsOf("activity_list").at(-1)).toEqual({ eventId: null, limit: 30, offset: 0 });
    expect(document.querySelectorAll(".act-item")).toHaveLength(30);
  });

  it("says when there is nothing yet", async () => {
    await signedIn({}, "Activity");
    expect(screen.getByText("No activity yet")).toBeTruthy();
    expect(screen.getByText("Actions on your events will show up here.")).toBeTruthy();
  });
});

describe("Storage screen", () => {
  const stats = () =>
    [...document.querySelectorAll(".statcard")].map((c) => [
      c.querySelector(".statcard-label")?.textContent,
      c.querySelector(".statcard-value")?.textContent,
      c.querySelector(".statcard-hint")?.textContent,
    ]);

  it("shows the plan's meter and the library with the profile's counts", async () => {
    await signedIn({ storage: { photos: 100, media: 120, videos: 20, events: 3, used_bytes: null, total_bytes: null } }, "Storage");
    expect(stats()).toEqual([
      ["Media", "120", "100 photos · 20 videos"],
      ["Events", "3", "Galleries created"],
      ["Bookings", "4", "Completed"],
      ["Reviews", "3", "From clients"],
    ]);
    expect(document.querySelector(".storage-meter")?.textContent).toBe(
      "0 B of 50.0 GB usedStarter50.0 GB left5 active events included",
    );
  });

  it.each([
    ["a budget nearly used", { storage_used_bytes: 9.5 * 1024 ** 3, storage_budget_bytes: 10 * 1024 ** 3 }, "95", true],
    ["no budget", { storage_used_bytes: 0, storage_budget_bytes: 0 }, "0", false],
    ["more used than allowed", { storage_used_bytes: 20, storage_budget_bytes: 10 }, "100", true],
  ])("draws the meter of %s", async (_, plan, now, danger) => {
    render(<StorageMeter plan={plan} />);
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe(now);
    expect(parseFloat((bar.firstElementChild as HTMLElement).style.width)).toBeCloseTo(Number(now));
    expect(bar.firstElementChild?.classList.contains("sm-fill-danger")).toBe(danger);
    expect(document.querySelector(".sm-remain")?.classList.contains("t-danger")).toBe(danger);
  });

  it("shows the free-plan note, with the studio note only for a photographer", async () => {
    await signedIn({}, "Storage", () => fake.reply("plans_mine", {}));
    expect(document.querySelector(".storage-note")?.textContent).toContain("Free plan — no account storage budget yet.");
    expect(screen.getByText("Storage shown is for your own account. Studio plan storage isn't available here yet.")).toBeTruthy();
  });

  it("for a guest whose library read failed at sign-in: an error, a retry that reads it again, and loading only meanwhile", async () => {
    let answer: (() => void) | null = null;
    await signedIn({ claims: { role: "attendee", user_id: "u-3" } }, "Storage", () => {
      fake.fail("storage_usage", "backend 400: events unavailable");
      fake.reply("plans_mine", {});
    });
    expect(fake.callsOf("storage_usage")).toHaveLength(1);
    expect(fake.callsOf("profile_full")).toEqual([]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Storage");
    expect(screen.getByText("events unavailable")).toBeTruthy();
    expect(screen.queryByText("Loading library…")).toBeNull();

    fake.handle(
      "storage_usage",
      () => new Promise((resolve) => (answer = () => resolve({ photos: 7, media: 9, videos: 2, events: 1, used_bytes: null, total_bytes: null }))),
    );
    await press("Try again");
    await tick();
    expect(fake.callsOf("storage_usage")).toHaveLength(2);
    expect(screen.getByText("Loading library…")).toBeTruthy();
    act(() => answer!());
    await tick();
    expect(stats()).toEqual([
      ["Media", "9", "7 photos · 2 videos"],
      ["Events", "1", "Galleries created"],
    ]);
    // The other screens see the totals read again too.
    await press("Dashboard");
    expect(document.querySelector(".sb-mini")?.textContent).toContain("9 media · 1 event");
  });

  it("falls back to a photographer's profile when the library read failed, and shows a brief outage below the counts", async () => {
    await signedIn({}, "Storage", () => {
      fake.fail("storage_usage", "backend 400: events unavailable");
      fake.fail("plans_mine", "backend 503: down");
    });
    await tick(800);
    await tick(1600);
    expect(stats().slice(0, 2)).toEqual([
      ["Media", "1,280", "Photos & videos"],
      ["Events", "2", "Galleries created"],
    ]);
    expect(screen.getByText("Fennick is briefly unavailable")).toBeTruthy();
    fake.reply("plans_mine", {});
    await press("Try again");
    await tick();
    expect(screen.queryByText("Fennick is briefly unavailable")).toBeNull();
  });
});

describe("Pro Plans screen", () => {
  it("lists the packages by their sort order with prices in the Indian grouping, and marks the current one", async () => {
    const catalog = {
      photographer_packages: [
        { key: "studio", display_name: "Studio", badge: "premium", price_rupees: 150000, duration_days: 365, perks: ["White label"], sort_order: 3 },
        { key: "starter", display_name: "Starter", price_rupees: 499, duration_days: 0, perks: [], sort_order: 1 },
        { key: "pro", display_name: "Pro", badge: "launch_offer", tagline: "For busy seasons", price_rupees: 1999, duration_days: 30, perks: ["Face search"], sort_order: 2 },
      ],
    };
    await signedIn({}, "Pro Plans", () => {
      fake.reply("packages_catalog", catalog);
      fake.reply("pro_status", { active: true, package_key: "pro", display_name: "Pro", expires_at: "2025-09-01T00:00:00Z" });
    });
    expect(fake.callsOf("packages_catalog")).toEqual([{ roleScope: "photographer" }]);
    expect(texts(".plan-name")).toEqual(["Starter", "Pro", "Studio"]);
    expect(texts(".plan-price")).toEqual(["₹499", "₹1,999/ 30d", "₹1,50,000/ 365d"]);
    const cards = [...document.querySelectorAll(".plan")];
    expect(cards.map((c) => c.classList.contains("plan-hi"))).toEqual([false, true, true]);
    expect(cards.map((c) => c.querySelector(".chip")?.textContent ?? null)).toEqual([null, null, "Premium"]);
    const current = within(cards[1] as HTMLElement).getByRole<HTMLButtonElement>("button");
    expect([current.textContent, current.disabled]).toEqual(["Current plan", true]);
    expect(document.querySelector(".pro-active-title")?.textContent).toBe("You're on Pro");
    expect(screen.getByText(/^Renews \/ expires /)).toBeTruthy();

    act(() => fireEvent.click(within(cards[2] as HTMLElement).getByRole("button", { name: "Upgrade in browser" })));
    await tick();
    expect(fake.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://fennick.app/photographer/go-pro" }]);
  });

  it.each([
    ["a user who is not a photographer", false, null],
    ["a photographer the catalogue refuses", true, "forbidden: not a photographer"],
  ])("shows the photographer notice to %s", async (_, isPhotographer, failure) => {
    if (failure) fake.fail("packages_catalog", failure);
    fake.reply("pro_status", { active: false });
    await alone(<ProPlansScreen />, { isPhotographer });
    expect(screen.getByText("Pro Plans is a photographer feature")).toBeTruthy();
    if (!isPhotographer) expect(fake.calls).toEqual([]);
  });
});
