import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventSummary } from "../../src/api/types";
import { scriptWorld, type WorldOptions } from "../../src/fake/world";
import { loadPrefs, PREFS_KEY } from "../../src/prefs/prefs";
import { APP_VERSION } from "../../src/screens/settings/appInfo";
import type { DownloadEvent } from "../../src/native";
import { countDownload, startCount } from "../../src/update/progress";
import appConfig from "../../../config/app.json";
import { fire, renderShell, tick } from "./harness";
import { fake } from "./setup";

const press = (name: string | RegExp) => fire(() => fireEvent.click(screen.getAllByRole("button", { name })[0]));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete window.__FENNICK_UPLOAD_CONCURRENCY__;
  delete window.__FENNICK_API_BASE__;
});

async function open(route: "Account" | "Settings" | null, options: WorldOptions = {}, profileFull?: unknown) {
  scriptWorld(fake, { signedIn: true, ...options });
  if (profileFull !== undefined) fake.reply("profile_full", profileFull);
  const view = renderShell();
  await tick();
  await tick();
  if (route) {
    await press(new RegExp(`^${route}$`));
    await tick();
  }
  return view;
}

const metaLine = () => document.querySelector(".acct-meta")?.textContent ?? null;
const avatar = () => document.querySelector(".acct-avatar")?.textContent ?? null;

describe("Account screen", () => {
  it("shows a non-photographer from the session alone, without asking for the full profile", async () => {
    await open("Account", {
      claims: { role: "attendee", user_id: "u-77" },
      profile: { name: "Guest Person", plan: "free", total_events: 0, total_photos: 0, is_photographer: false },
    });
    expect(fake.callsOf("profile_full")).toHaveLength(0);
    expect(screen.getByRole("heading", { name: "Guest Person" })).toBeTruthy();
    expect([...document.querySelectorAll(".acct-chips .chip")].map((c) => c.textContent)).toEqual(["Attendee", "free"]);
    expect(metaLine()).toBe("Account #u-77");
    expect(screen.queryByText("Links")).toBeNull();
  });

  it.each([
    { case: "experience 0 is shown", full: { city: "Pune", experience_years: 0 }, meta: "Pune · 0 yrs exp", initials: "AS" },
    { case: "no experience, no item", full: { city: "Pune" }, meta: "Pune", initials: "AS" },
    { case: "a blank studio name gives FK", full: { studio_name: "   ", experience_years: 3 }, meta: "3 yrs exp", initials: "FK" },
    { case: "the studio name wins", full: { studio_name: "Light Room Co" }, meta: null, initials: "LR" },
  ])("$case", async ({ full, meta, initials }) => {
    await open(
      "Account",
      { profile: { name: "Ana Silva", plan: "pro", total_events: 1, total_photos: 2, is_photographer: true } },
      full,
    );
    expect(fake.callsOf("profile_full")).toHaveLength(1);
    expect(metaLine()).toBe(meta);
    expect(avatar()).toBe(initials);
  });

  it("sends one sign_out for a double press", async () => {
    fake.reply("profile_full", {});
    await open("Account");
    let finish: (v: null) => void = () => {};
    fake.handle("sign_out", () => new Promise((resolve) => (finish = resolve)));
    const button = document.querySelector<HTMLButtonElement>(".page .btn-danger")!;
    await act(async () => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    expect(fake.callsOf("sign_out")).toHaveLength(1);
    await act(async () => finish(null));
  });
});

const event = (id: string, name: string, uploadable = true): EventSummary => ({
  id,
  name,
  date: "2026-11-01",
  is_uploadable: uploadable,
});

describe("Settings screen", () => {
  it("writes only the changed preference and keeps keys changed elsewhere", async () => {
    await open("Settings", { events: [event("e1", "Wedding"), event("e2", "Closed", false)] });
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Default upload event" });
    expect([...select.options].map((o) => o.textContent)).toEqual(["Most recent", "Wedding"]);
    // Another part of the page changes a key while the screen is open.
    localStorage.setItem(PREFS_KEY, JSON.stringify({ ...loadPrefs(), actingPhotographerId: "p-9" }));
    await fire(() => fireEvent.change(select, { target: { value: "e1" } }));
    expect(loadPrefs()).toMatchObject({ defaultEventId: "e1", actingPhotographerId: "p-9", confirmDelete: true });
    await fire(() => fireEvent.click(screen.getByRole("switch", { name: "Confirm before deleting" })));
    expect(loadPrefs()).toMatchObject({ defaultEventId: "e1", actingPhotographerId: "p-9", confirmDelete: false });
  });

  it("shows Most recent for a stale default event without rewriting it", async () => {
    localStorage.setItem(PREFS_KEY, JSON.stringify({ defaultEventId: "gone" }));
    await open("Settings", { events: [event("e1", "Wedding")] });
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Default upload event" });
    expect(select.selectedOptions[0]?.textContent).toBe("Most recent");
    expect(JSON.parse(localStorage.getItem(PREFS_KEY) ?? "{}")).toEqual({ defaultEventId: "gone" });
  });

  it.each([
    { concurrency: undefined, streams: "16 streams", base: undefined, backend: "api.fennick.app/v1" },
    { concurrency: 4, streams: "4 streams", base: "http://127.0.0.1:8123/v1/", backend: "127.0.0.1:8123/v1" },
    { concurrency: 1, streams: "1 stream", base: "  ", backend: "api.fennick.app/v1" },
  ])("shows the program's version, $streams and the service $backend", async ({ concurrency, streams, base, backend }) => {
    if (concurrency !== undefined) window.__FENNICK_UPLOAD_CONCURRENCY__ = concurrency;
    if (base !== undefined) window.__FENNICK_API_BASE__ = base;
    await open("Settings");
    const values = [...document.querySelectorAll(".set-value")].map((v) => v.textContent);
    expect(values).toEqual([streams, backend, appConfig.version]);
    expect(APP_VERSION).toBe(appConfig.version);
  });
});

describe("update progress", () => {
  const shown = (messages: readonly DownloadEvent[], from = 0) => {
    let count = startCount(from);
    return messages.map((m) => (count = countDownload(count, m)).percent);
  };

  it.each([
    {
      case: "no length: 0 until Finished, then 100",
      messages: [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Finished" }],
      shown: [0, 0, 100],
    },
    {
      case: "received reaches the total before Finished: 99",
      messages: [
        { event: "Started", data: { contentLength: 200 } },
        { event: "Progress", data: { chunkLength: 1 } },
        { event: "Progress", data: { chunkLength: 199 } },
        { event: "Finished" },
      ],
      shown: [0, 1, 99, 100],
    },
    {
      case: "halves round up",
      messages: [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 49 } }],
      shown: [0, 25],
    },
  ] as const)("$case", ({ messages, shown: percents }) => {
    expect(shown(messages)).toEqual(percents);
  });
});

describe("Update banner", () => {
  const update = { rid: 7, currentVersion: "0.3.1", version: "0.4.0", date: null, body: "", rawJson: {} };
  const subtitle = () => document.querySelector(".upd-sub")?.textContent ?? null;

  it("installs with progress, keeps the percentage on retry, and restarts", async () => {
    fake.reply("plugin:updater|check", update);
    let attempt = 0;
    fake.handle("plugin:updater|download_and_install", (args) => {
      const channel = Number(String(args.onEvent).split(":")[1]);
      attempt++;
      fake.sendChannel(channel, { event: "Started", data: { contentLength: 100 } });
      fake.sendChannel(channel, { event: "Progress", data: { chunkLength: attempt === 1 ? 40 : 10 } });
      if (attempt === 1) throw "the update's signature does not match the downloaded file";
      return new Promise(() => {});
    });
    await open(null);
    expect(screen.getByText("Update available — v0.4.0")).toBeTruthy();
    await press("Install & restart");
    await tick();
    expect(subtitle()).toBe("Couldn't update: the update's signature does not match the downloaded file");
    expect(args(0)).toEqual({ rid: 7 });
    // The retry starts from the shown 40%: the bar is not reset, and moves only with new bytes.
    let channel = 0;
    let installed: (v: null) => void = () => {};
    fake.handle("plugin:updater|download_and_install", (a) => {
      channel = Number(String(a.onEvent).split(":")[1]);
      return new Promise((resolve) => (installed = resolve));
    });
    fake.reply("plugin:process|restart", null);
    await press("Retry");
    await act(async () => fake.sendChannel(channel, { event: "Started", data: { contentLength: 100 } }));
    expect(subtitle()).toBe("Downloading… 40%");
    await act(async () => fake.sendChannel(channel, { event: "Progress", data: { chunkLength: 10 } }));
    expect(subtitle()).toBe("Downloading… 10%");
    await act(async () => fake.sendChannel(channel, { event: "Finished" }));
    expect(subtitle()).toBe("Installing — the app will restart…");
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(0);
    await act(async () => installed(null));
    await tick();
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Dismiss until next launch" })).toBeNull();
  });

  // A call's arguments without its channel reference.
  function args(i: number) {
    const call = { ...fake.callsOf("plugin:updater|download_and_install")[i] };
    delete call.onEvent;
    return call;
  }

  it("stays dismissed until it mounts again, and a failed check shows nothing", async () => {
    fake.reply("plugin:updater|check", update);
    const first = await open(null);
    await press("Dismiss until next launch");
    expect(document.querySelector(".upd")).toBeNull();
    first.unmount();
    const second = await open(null);
    expect(document.querySelector(".upd")).not.toBeNull();
    second.unmount();
    fake.fail("plugin:updater|check", "network error: offline");
    await open(null);
    expect(document.querySelector(".upd")).toBeNull();
  });
});
