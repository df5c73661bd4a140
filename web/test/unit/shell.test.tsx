import { act, fireEvent, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ManagedPage, QueueJob, UploadProgress } from "../../src/api/types";
import { scriptWorld, WORLD_EMAIL, WORLD_PASSWORD, type WorldOptions } from "../../src/fake/world";
import { PREFS_KEY } from "../../src/prefs/prefs";
import { useNav, type NavValue } from "../../src/nav/NavProvider";
import { catalogNoticeText } from "../../src/stores/rules";
import type { Stores } from "../../src/stores/bundle";
import { useStores } from "../../src/stores/context";
import { fire, press, renderShell, tick, toasts } from "./harness";
import { fake } from "./setup";

// The heavier screens are stand-ins: each shows its title and hands the test the page's stores
// and the navigation it sees.
const seen = vi.hoisted((): { stores?: Stores; nav?: NavValue } => ({}));
function StandIn({ title }: { title: string }) {
  const stores = useStores();
  const nav = useNav();
  useEffect(() => {
    seen.stores = stores;
    seen.nav = nav;
  });
  return <h1 className="page-title">{title}</h1>;
}
vi.mock("../../src/screens/dashboard/Dashboard", () => ({ Dashboard: () => <StandIn title="Dashboard" /> }));
vi.mock("../../src/screens/events", () => ({ EventsScreen: () => <StandIn title="Events" /> }));
vi.mock("../../src/screens/upload/UploadScreen", () => ({ UploadScreen: () => <StandIn title="Upload" /> }));
vi.mock("../../src/screens/event/EventScreen", () => ({
  EventScreen: ({ eventName }: { eventName: string }) => <StandIn title={eventName || "Event"} />,
}));

/** What the stores hold now, with the actions the tests call, as one record. */
function data() {
  const { session, events, library, watches, camera, resumed } = seen.stores!;
  return {
    ...session.get(),
    ...events.get(),
    ...library.get(),
    ...watches.get(),
    ...camera.get(),
    ...resumed.get(),
    reloadEvents: events.reloadEvents,
    startFolderWatch: watches.startFolderWatch,
    stopFolderWatch: watches.stopFolderWatch,
    setCameraSession: camera.setCameraSession,
  };
}

const commands = () => fake.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:"));
const count = (cmd: string) => fake.callsOf(cmd).length;
const signInScreen = () => screen.queryByRole("heading", { name: "Welcome back" });
const title = () => document.querySelector(".tb-crumbs")?.textContent;

const job = (id: string, state: QueueJob["state"]): QueueJob => ({
  id,
  event_id: "ev-1",
  event_name: "Harbour wedding",
  filename: `${id}.jpg`,
  state,
  pct: 0,
  error: null,
  abs_path: `/c/${id}.jpg`,
  ext: "jpg",
  size_bytes: 1,
  duplicate: false,
});

const mount = renderShell;

function start(options: WorldOptions = {}) {
  const world = scriptWorld(fake, options);
  mount();
  return world;
}

async function signInByEmail() {
  await press("Email");
  act(() => {
    fireEvent.change(screen.getByLabelText(/^Email/), { target: { value: WORLD_EMAIL } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: WORLD_PASSWORD } });
  });
  await press("Sign in");
  await tick();
}

const pressItem = (name: string) => act(() => fireEvent.click(screen.getByRole("menuitem", { name })));

const signOutFromMenu = async () => {
  await press(/Ana Lopez Studio/);
  await pressItem("Sign out");
  await tick();
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("shell", () => {
  it("never has two session polls out: the next one goes 1500 ms after the previous answer", async () => {
    scriptWorld(fake);
    const answers: Array<(v: null) => void> = [];
    fake.handle("session_info", () => new Promise((resolve) => answers.push(resolve)));
    mount();
    await tick(10_000);
    expect(count("session_info")).toBe(1);
    await act(async () => answers[0](null));
    await tick(1499);
    expect(count("session_info")).toBe(1);
    await tick(1);
    expect(count("session_info")).toBe(2);
  });

  it("shows a stored session after the first answer, follows an identity change, and hides the site view once", async () => {
    const world = start({ signedIn: true });
    expect(signInScreen()).not.toBeNull();
    await tick();
    expect(signInScreen()).toBeNull();
    expect(title()).toBe("Dashboard");
    expect(screen.getByRole("navigation", { name: "Primary" }).textContent).toContain("1,280 media · 2 events");
    expect(screen.getByText("Ana Lopez Studio")).toBeTruthy();

    await press("Events");
    world.signIn({ role: "Photographer", user_id: "u-2" });
    await tick(1500);
    // Another identity with no sign-out between: the shared data loads again, nothing resets.
    expect(count("current_user")).toBe(2);
    expect(title()).toBe("Events");
    await tick(3000);
    expect(count("content_hide")).toBe(1);
    expect(count("current_user")).toBe(2);
  });

  it("loads the shared data once when the sign-in screen and then the poll report the same session", async () => {
    start();
    await tick();
    await signInByEmail();
    expect(title()).toBe("Dashboard");
    await tick(1500 * 3);
    expect([count("current_user"), count("storage_usage"), count("system_settings"), count("managed_pages"), count("list_events")]).toEqual([1, 1, 1, 1, 1]);
    expect(count("content_hide")).toBe(1);
  });

  it("shows the resume toast once per page life, again only after a sign-out from the menu", async () => {
    const world = start({ signedIn: true, jobs: [job("a", "pending"), job("b", "uploading"), job("c", "paused"), job("d", "failed")] });
    await tick();
    expect(toasts()).toEqual(["Resuming 3 uploads from your last session."]);
    expect(data().resumedCount).toBe(3);

    world.expire();
    await tick(1500);
    expect(signInScreen()).not.toBeNull();
    await signInByEmail();
    await tick(10_000);
    expect(count("upload_queue")).toBe(1); // the first resume check; the page's store reads the snapshot

    fake.reply("upload_queue", [job("a", "pending")]);
    await signOutFromMenu();
    await signInByEmail();
    expect(toasts()).toContain("Resuming 1 upload from your last session.");
  });

  it("says once, with where it was kept, that an unreadable upload queue was set aside", async () => {
    fake.reply("catalog_notice", { kept_as: "/data/catalog.sqlite.unreadable-20261217T101500Z", reason: "not a database" });
    start({ signedIn: true });
    await tick();
    expect(toasts()).toEqual([catalogNoticeText("/data/catalog.sqlite.unreadable-20261217T101500Z")]);
    expect(count("catalog_notice")).toBe(1);
  });

  it("on expiry noticed by the poll resets, stops the watches and hides the site view, but revokes nothing", async () => {
    const world = start({ signedIn: true });
    await tick();
    fake.reply("camera_session_status", { received_count: 4, bytes_received: 9 });
    act(() => data().setCameraSession({ ...cameraSession, eventId: "ev-1" }));
    await tick();
    expect(data().cameraStatus).toEqual({ received_count: 4, bytes_received: 9 });
    await press("Events");

    world.expire();
    await tick(1500);
    expect(signInScreen()).not.toBeNull();
    expect(commands().slice(-2)).toEqual(["stop_all_watches", "content_hide"]);
    expect(count("camera_session_revoke")).toBe(0);
    expect(count("content_hide")).toBe(2);

    world.signIn();
    await tick(1500);
    expect(title()).toBe("Dashboard");
    expect(data()).toMatchObject({ cameraSession: null, cameraStatus: null, watches: [] });
  });

  it("signs out from the menu: revokes the camera session first, then signs out and resets", async () => {
    start({ signedIn: true });
    await tick();
    fake.reply("camera_session_status", { received_count: 0, bytes_received: 0 });
    act(() => data().setCameraSession({ ...cameraSession, eventId: "ev-1" }));
    fake.reply("camera_session_revoke", null);
    await press("Settings");
    const before = commands().length;
    await signOutFromMenu();
    expect(commands().slice(before)).toEqual(["camera_session_revoke", "sign_out", "stop_all_watches"]);
    expect(fake.callsOf("camera_session_revoke")).toEqual([{ eventId: "ev-1", sessionId: "cam-1" }]);
    expect(signInScreen()).not.toBeNull();
    expect(count("content_hide")).toBe(1);
    await tick(1500);
    expect(signInScreen()).not.toBeNull();
  });

  it("signs out from the Account screen as from the menu: the camera session is revoked first", async () => {
    start({ signedIn: true });
    await tick();
    fake.reply("profile_full", {});
    fake.reply("camera_session_status", { received_count: 0, bytes_received: 0 });
    act(() => data().setCameraSession({ ...cameraSession, eventId: "ev-1" }));
    fake.reply("camera_session_revoke", null);
    await fire(() => fireEvent.click(screen.getAllByRole("button", { name: /^Account$/ })[0]));
    await tick();
    const before = commands().length;
    await fire(() => fireEvent.click(document.querySelector<HTMLButtonElement>(".page .btn-danger")!));
    await tick();
    expect(commands().slice(before)).toEqual(["camera_session_revoke", "sign_out", "stop_all_watches"]);
    expect(signInScreen()).not.toBeNull();
  });

  it("drops a late events answer of the account that signed out", async () => {
    start({ signedIn: true });
    await tick();
    const late: ((events: unknown) => void)[] = [];
    fake.handle("list_events", () => new Promise((resolve) => late.push(resolve)));
    act(() => data().reloadEvents());
    await signOutFromMenu();
    fake.reply("list_events", [{ id: "ev-b", name: "Next account's event", is_uploadable: true }]);
    await signInByEmail();
    await tick();
    expect(data().events.map((e) => e.id)).toEqual(["ev-b"]);
    await act(async () => late[0]([{ id: "ev-a", name: "Previous account's event", is_uploadable: true }]));
    await tick();
    expect([data().events.map((e) => e.id), data().eventsLoading]).toEqual([["ev-b"], false]);
  });

  it("drops an events answer of the account that signed out arriving before the next sign-in", async () => {
    start({ signedIn: true });
    await tick();
    const answers: ((events: unknown) => void)[] = [];
    fake.handle("list_events", () => new Promise((resolve) => answers.push(resolve)));
    act(() => data().reloadEvents());
    await signOutFromMenu();
    await act(async () => answers[0]([{ id: "ev-a", name: "Previous account's event", is_uploadable: true }]));
    await signInByEmail();
    await tick();
    // The next account's own list is still on its way: nothing of the previous one shows meanwhile.
    expect([data().events, data().eventsLoading]).toEqual([[], true]);
    await act(async () => answers[1]([{ id: "ev-b", name: "Next account's event", is_uploadable: true }]));
    expect(data().events.map((e) => e.id)).toEqual(["ev-b"]);
  });

  it("stops, and does not list, a folder watch whose start answers after the sign-out", async () => {
    start({ signedIn: true });
    await tick();
    let started: (w: unknown) => void = () => {};
    fake.handle("start_watch", () => new Promise((resolve) => (started = resolve)));
    fake.reply("stop_watch", null);
    let outcome: Promise<void> = Promise.resolve();
    act(() => void (outcome = data().startFolderWatch("/cards/A", "ev-1", "Harbour wedding")));
    await signOutFromMenu();
    await act(async () => started({ path: "/cards/A", canonical: "/cards/A", event_id: "ev-1", event_name: "Harbour wedding", picked_up: 0, skipped: 0 }));
    await act(() => outcome);
    await signInByEmail();
    await tick();
    expect(data().watches).toEqual([]);
    expect(fake.callsOf("stop_watch")).toEqual([{ canonical: "/cards/A" }]);
  });

  it("waits at most 5 s for the camera revoke before signing out, and keeps the user in on a failed sign-out", async () => {
    start({ signedIn: true });
    await tick();
    fake.reply("camera_session_status", { received_count: 0, bytes_received: 0 });
    act(() => data().setCameraSession({ ...cameraSession, eventId: "ev-1" }));
    fake.handle("camera_session_revoke", () => new Promise(() => {}));
    fake.fail("sign_out", "keychain error: locked");
    await press(/Ana Lopez Studio/);
    await pressItem("Sign out");
    expect(screen.getByRole("menuitem", { name: "Signing out…" })).toHaveProperty("disabled", true);
    await tick(4999);
    expect(count("sign_out")).toBe(0);
    await tick(1);
    expect(count("sign_out")).toBe(1);
    expect(toasts()).toEqual(["Sign out failed: keychain error: locked"]);
    expect(signInScreen()).toBeNull();
    expect(screen.getByRole("menuitem", { name: "Sign out" })).toHaveProperty("disabled", false);
  });

  it("shows each screen of the sidebar with its title, and the event title rule", async () => {
    start({ signedIn: true });
    await tick();
    const nav = screen.getByRole("navigation", { name: "Primary" });
    const items = [...nav.querySelectorAll(".sb-tab")].map((b) => b.textContent);
    expect(items).toEqual(["Dashboard", "Events", "Upload", "Camera Connect", "Lightroom", "Activity", "Storage", "Pro Plans", "Settings", "Account"]);
    // Screens whose own heading says more than the sidebar's label.
    const headings: Record<string, string> = { Lightroom: "Lightroom plugin", "Camera Connect": "Connect a camera" };
    for (const label of items) {
      await press(label);
      expect(title()).toBe(label);
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(headings[label] ?? label);
      expect(nav.querySelector('[aria-current="page"]')?.textContent).toBe(label);
    }
    act(() => seen.nav!.navigate({ name: "event", eventId: "ev-9" }));
    expect(title()).toBe("Events›Event");
    expect(nav.querySelector('[aria-current="page"]')?.textContent).toBe("Events");
    act(() => seen.nav!.navigate({ name: "gallery" }));
    expect(title()).toBe("Gallery");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Dashboard");
  });

  it("reads the library totals again when an upload batch ends, at most once in 10 s", async () => {
    start({ signedIn: true });
    await tick();
    const progress = (completed: number, in_flight: number): UploadProgress => ({
      events: [{ event_id: "ev-1", event_name: "W", completed, failed: 0, total: 2 }],
      jobs: [],
      in_flight,
      speed_mbps: 1,
    });
    const reads = count("storage_usage");
    act(() => fake.emit("upload://progress", progress(0, 1)));
    await tick();
    expect(count("storage_usage")).toBe(reads);
    act(() => fake.emit("upload://progress", progress(2, 0)));
    await tick();
    expect(count("storage_usage")).toBe(reads + 1);
    // A second batch ends soon after: its read waits for the rest of the 10 s.
    await tick(3000);
    act(() => fake.emit("upload://progress", { ...progress(3, 1), events: [{ event_id: "ev-1", event_name: "W", completed: 2, failed: 0, total: 3 }] }));
    await tick();
    act(() => fake.emit("upload://progress", { ...progress(3, 0), events: [{ event_id: "ev-1", event_name: "W", completed: 3, failed: 0, total: 3 }] }));
    await tick(6999);
    expect(count("storage_usage")).toBe(reads + 1);
    await tick(1);
    expect(count("storage_usage")).toBe(reads + 2);
  });

  it("keeps the account menu open while Tab walks its items, and closes it on Escape with the focus on its button", async () => {
    start({ signedIn: true });
    await tick();
    const button = screen.getByRole("button", { name: /Ana Lopez Studio/ });
    button.focus();
    await press(/Ana Lopez Studio/);
    const account = screen.getByRole("menuitem", { name: "Account" });
    // Tab from the button to the first item: the focus moves inside the menu.
    act(() => {
      fireEvent.blur(button, { relatedTarget: account });
      account.focus();
    });
    await tick(1000);
    expect(screen.getByRole("menu")).toBeTruthy();
    act(() => fireEvent.keyDown(account, { key: "Escape" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
    // Leaving for the page closes it.
    await press(/Ana Lopez Studio/);
    act(() => fireEvent.blur(button, { relatedTarget: document.body }));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("carries the upload badge while uploads are in flight", async () => {
    start({ signedIn: true, profile: { name: "", plan: "", total_events: 0, total_photos: 0, is_photographer: false } });
    await tick();
    expect(screen.getByText("FK")).toBeTruthy();
    expect(screen.getByText("Member")).toBeTruthy();
    const progress = (in_flight: number): UploadProgress => ({
      events: [{ event_id: "ev-1", event_name: "W", completed: 0, failed: 0, total: 5 }],
      jobs: [],
      in_flight,
      speed_mbps: 1,
    });
    act(() => fake.emit("upload://progress", progress(3)));
    expect(screen.getByRole("button", { name: /Upload/ }).querySelector(".sb-tab-badge")?.textContent).toBe("3");
    act(() => fake.emit("upload://progress", progress(0)));
    expect(document.querySelector(".sb-tab-badge")).toBeNull();
  });

  // [what happens after "auth://stale", banner shown]
  it.each([
    ["uploads wait and none is in flight", { in_flight: 0, total: 5 }, true],
    ["an upload is in flight", { in_flight: 1, total: 5 }, false],
    ["no event has unfinished uploads", { in_flight: 0, total: 0 }, false],
  ])("shows the stale banner only while %s", async (_, state, shown) => {
    start({ signedIn: true });
    await tick();
    act(() =>
      fake.emit("upload://progress", {
        events: [{ event_id: "e", event_name: "E", completed: 0, failed: 0, total: state.total }],
        jobs: [],
        in_flight: state.in_flight,
        speed_mbps: 0,
      }),
    );
    act(() => fake.emit("auth://stale", null));
    const banner = () => screen.queryByText(/Uploads paused/);
    expect(!!banner()).toBe(shown);
    act(() =>
      fake.emit("upload://progress", {
        events: [{ event_id: "e", event_name: "E", completed: 0, failed: 0, total: 5 }],
        jobs: [],
        in_flight: 1,
        speed_mbps: 2,
      }),
    );
    expect(banner()).toBeNull();
    act(() =>
      fake.emit("upload://progress", {
        events: [{ event_id: "e", event_name: "E", completed: 0, failed: 0, total: 5 }],
        jobs: [],
        in_flight: 0,
        speed_mbps: 0,
      }),
    );
    expect(banner()).toBeNull();
  });

  const two: ManagedPage[] = [
    { photographer_id: 5, studio_name: "North Light" },
    { photographer_id: 6, studio_name: "", owner_name: "" },
  ];
  // [role, studios, stored preference, what the sidebar offers, chosen id, stored afterwards]
  it.each([
    ["attendee", two.slice(0, 1), "", "North Light", "5", "5"],
    ["attendee", two, "", ["North Light", "Studio #6"], "5", "5"],
    ["attendee", two, "6", ["North Light", "Studio #6"], "6", "6"],
    ["photographer", two, "", ["Myself", "North Light", "Studio #6"], null, ""],
    ["photographer", two, "99", ["Myself", "North Light", "Studio #6"], null, ""],
    ["attendee", two, "99", ["North Light", "Studio #6"], "5", "5"],
  ])("as %s with studios %j and stored %j offers %j and acts for %j", async (role, pages, stored, offered, chosen, after) => {
    localStorage.setItem(PREFS_KEY, JSON.stringify({ actingPhotographerId: stored }));
    start({ signedIn: true, claims: { role, user_id: "u" }, managedPages: pages });
    await tick();
    const select = screen.queryByRole("combobox", { name: "Studio you're working for" });
    if (typeof offered === "string") {
      expect(select).toBeNull();
      expect(screen.getByTitle(offered).textContent).toBe(offered);
    } else {
      expect([...select!.querySelectorAll("option")].map((o) => o.textContent)).toEqual(offered);
      expect((select as HTMLSelectElement).value).toBe(chosen ?? "");
    }
    expect(data().actingPhotographerId).toBe(chosen);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toMatchObject({ actingPhotographerId: after });
  });

  it("remembers the studio picked in the sidebar", async () => {
    start({ signedIn: true, managedPages: two });
    await tick();
    act(() => fireEvent.change(screen.getByRole("combobox"), { target: { value: "6" } }));
    expect(data().actingStudio).toEqual(two[1]);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toMatchObject({ actingPhotographerId: "6" });
  });

  it("lists folder watches, refreshes their counts while any is listed, and keeps one whose stop failed until it is gone natively", async () => {
    start({ signedIn: true });
    await tick();
    const answer = { path: "/card", canonical: "/media/card", event_id: "ev-1", event_name: "W", picked_up: 0, skipped: 0 };
    fake.reply("start_watch", answer);
    await act(() => data().startFolderWatch("/card", "ev-1", "W"));
    expect(fake.callsOf("start_watch")).toEqual([{ path: "/card", eventId: "ev-1", eventName: "W", albumId: null, albumName: null }]);
    fake.reply("list_watches", [{ ...answer, picked_up: 7, skipped: 2 }]);
    await tick(2000);
    expect(data().watches).toEqual([
      { path: "/card", canonical: "/media/card", eventId: "ev-1", eventName: "W", albumId: undefined, albumName: undefined, pickedUp: 7, skipped: 2 },
    ]);
    fake.fail("stop_watch", "io error: gone");
    await act(() => expect(data().stopFolderWatch("/media/card")).rejects.toBe("io error: gone"));
    await tick();
    expect(data().watches.map((w) => [w.canonical, w.error])).toEqual([["/media/card", "Couldn't stop watching: io error: gone"]]);
    fake.reply("list_watches", []);
    await act(() => expect(data().stopFolderWatch("/media/card")).rejects.toBe("io error: gone"));
    await tick();
    expect(data().watches).toEqual([]);
    const polls = count("list_watches");
    await tick(6000);
    expect(count("list_watches")).toBe(polls);
  });
});

const cameraSession = {
  session_id: "cam-1",
  host: "127.0.0.1",
  port: 2121,
  username: "cam",
  password: "secret",
  protocol: "ftps",
};
