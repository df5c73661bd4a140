import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  inviteContact,
  inviteResultToast,
  memberErrorText,
  memberInitial,
  memberMeta,
  memberName,
  statusChipTone,
  type EventMember,
} from "../../src/screens/crew/rules";
import { CrewTab } from "../../src/screens/event/parts/CrewTab";
import { GuestsTab } from "../../src/screens/event/parts/GuestsTab";
import { renderPage, tick } from "./harness";
import { fake } from "./setup";

describe("member rules", () => {
  it.each([
    ["ana@studio.test", { email: "ana@studio.test", phone: null }],
    ["  ana@studio.test  ", { email: "ana@studio.test", phone: null }],
    ["not-an-address@", { email: "not-an-address@", phone: null }],
    ["@", { email: "@", phone: null }],
    ["+1 555 0100", { email: null, phone: "+1 555 0100" }],
    ["just letters", { email: null, phone: "just letters" }],
    ["   ", null],
    ["", null],
  ])("%j is sent as %j", (entry, contact) => {
    expect(inviteContact(entry)).toEqual(contact);
  });

  const m = (fields: Partial<EventMember>): EventMember => ({ id: 7, ...fields });
  it.each([
    [m({ display_name: "Ana", email: "ana@x.test", phone: "+1" }), "Ana", "ana@x.test", "A"],
    [m({ display_name: "Ana", phone: "+1" }), "Ana", "+1", "A"],
    [m({ display_name: "Ana" }), "Ana", null, "A"],
    [m({ email: "bo@x.test", phone: "+2" }), "bo@x.test", "+2", "B"],
    [m({ email: "bo@x.test" }), "bo@x.test", null, "B"],
    [m({ phone: "+3 555" }), "+3 555", null, "+"],
    [m({ display_name: "", email: null }), "#7", null, "#"],
    [m({ display_name: "élodie" }), "élodie", null, "É"],
  ])("%j shows %j over %j with the letter %j", (member, name, meta, initial) => {
    expect(memberName(member)).toBe(name);
    expect(memberMeta(member)).toBe(meta);
    expect(memberInitial(memberName(member))).toBe(initial);
  });

  it("answers the avatar of an empty name with a question mark", () => {
    expect(memberInitial("")).toBe("?");
  });

  it.each([
    ["in_app", "success", "Guest added — notified in the app."],
    ["email", "success", "Guest added — invite emailed."],
    ["sms", "info", "Guest added. They'll get access when they join."],
    [undefined, "info", "Guest added. They'll get access when they join."],
  ])("an invite delivered by %s toasts %s %j", (delivery, kind, text) => {
    expect(inviteResultToast(delivery, "Guest")).toEqual({ kind, text });
  });

  it.each([
    ["active", null],
    [undefined, null],
    ["joined", "ok"],
    ["requested", "amber"],
    ["approved", "neutral"],
  ])("status %s has chip tone %s", (status, tone) => {
    expect(statusChipTone(status)).toBe(tone);
  });

  it.each([
    ['forbidden: {"detail":"not a manager"}', "You don't have permission to manage this list."],
    ['backend 422: {"detail":"phone is not valid"}', "phone is not valid"],
    ["network error: timed out", "Can't reach Fennick. Check your connection and try again."],
  ])("reads the failure %s as %j", (failure, text) => {
    expect(memberErrorText(failure)).toBe(text);
  });
});

const field = () => screen.getByRole("textbox", { name: "Email or phone number" });
const rows = () => [...document.querySelectorAll(".people-row")].map((r) => r.querySelector(".people-name")?.textContent);
const toasts = () => [...document.querySelectorAll(".toast")].map((t) => `${t.className.split("-").pop()}: ${t.textContent?.replace("×", "")}`);

async function mount(tab: "guests" | "crew" = "guests") {
  renderPage(tab === "guests" ? <GuestsTab eventId="ev-1" /> : <CrewTab eventId="ev-1" />);
  await tick();
}

describe("Guests and Crew tabs", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** A guest list the service keeps: adds append a requested member, removals take one out. */
  function scriptGuests(initial: EventMember[]) {
    const members = [...initial];
    let next = 100;
    fake.handle("participants_list", () => ({ items: members.map((x) => ({ ...x })) }));
    fake.handle("participant_add", (args) => {
      members.push({ id: next++, email: args.email as string | null, phone: args.phone as string | null, status: "requested" });
      return { invite_delivery: args.email ? "email" : undefined };
    });
    fake.handle("participant_remove", (args) => {
      members.splice(members.findIndex((x) => x.id === args.participantId), 1);
      return null;
    });
    return members;
  }

  it("invites by e-mail, lists the guest with the service's status, and removes them without a reload", async () => {
    scriptGuests([{ id: 1, display_name: "Ana", email: "ana@x.test", status: "active" }]);
    await mount();
    expect(rows()).toEqual(["Ana"]);
    expect(document.querySelector(".chip")).toBeNull(); // active shows no chip
    expect(screen.getByText(/receiving an invite isn't acceptance/).className).toBe("field-hint");

    fireEvent.change(field(), { target: { value: "  bo@x.test " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add guest" })));
    await tick();
    expect(fake.callsOf("participant_add")).toEqual([{ eventId: "ev-1", email: "bo@x.test", phone: null }]);
    expect(toasts()).toEqual(["success: Guest added — invite emailed."]);
    expect(field()).toHaveProperty("value", "");
    expect(fake.callsOf("participants_list")).toHaveLength(2);
    expect(rows()).toEqual(["Ana", "bo@x.test"]);
    expect(within(document.querySelectorAll(".people-row")[1] as HTMLElement).getByText("requested").className).toBe("chip chip-amber");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove bo@x.test" })));
    await tick();
    expect(fake.callsOf("participant_remove")).toEqual([{ eventId: "ev-1", participantId: 100 }]);
    expect(rows()).toEqual(["Ana"]);
    expect(fake.callsOf("participants_list")).toHaveLength(2);
  });

  it("shows a member added again under the id of one removed before", async () => {
    const members = scriptGuests([{ id: 1, display_name: "Ana", email: "ana@x.test", status: "active" }]);
    fake.handle("participant_add", (args) => {
      members.push({ id: 1, display_name: "Ana", email: args.email as string, status: "requested" });
      return { invite_delivery: "email" };
    });
    await mount();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove Ana" })));
    await tick();
    expect(rows()).toEqual([]);
    fireEvent.change(field(), { target: { value: "ana@x.test" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add guest" })));
    await tick();
    expect(fake.callsOf("participants_list")).toHaveLength(2);
    expect(rows()).toEqual(["Ana"]);
  });

  it("sends any entry without an @ as a phone number by Enter, and an answer without delivery toasts info", async () => {
    scriptGuests([]);
    await mount();
    expect(screen.getByRole("heading", { name: "No guests yet" })).toBeTruthy();
    fireEvent.change(field(), { target: { value: "call me maybe" } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    await tick();
    expect(fake.callsOf("participant_add")).toEqual([{ eventId: "ev-1", email: null, phone: "call me maybe" }]);
    expect(toasts()).toEqual(["info: Guest added. They'll get access when they join."]);
    expect(rows()).toEqual(["call me maybe"]);
  });

  it("leaves a blank entry alone: the button stays disabled and Enter sends nothing", async () => {
    scriptGuests([]);
    await mount();
    const add = screen.getByRole("button", { name: "Add guest" });
    expect(add).toHaveProperty("disabled", true);
    fireEvent.change(field(), { target: { value: "   " } });
    expect(add).toHaveProperty("disabled", true);
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    await tick();
    expect(fake.callsOf("participant_add")).toEqual([]);
  });

  it("keeps the entry when the invite fails, and the row when a removal fails", async () => {
    scriptGuests([{ id: 1, phone: "+1 555", status: "joined" }]);
    fake.fail("participant_add", 'forbidden: {"detail":"managers only"}');
    fake.fail("participant_remove", "network error: connection reset");
    await mount();
    expect(screen.getByText("joined").className).toBe("chip chip-ok");
    fireEvent.change(field(), { target: { value: "bo@x.test" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add guest" })));
    await tick();
    expect(field()).toHaveProperty("value", "bo@x.test");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove +1 555" })));
    await tick();
    expect(rows()).toEqual(["+1 555"]);
    expect(toasts()).toEqual([
      "error: You don't have permission to manage this list.",
      "error: Couldn't remove: network error: connection reset",
    ]);
    expect(screen.getByRole("button", { name: "Remove +1 555" })).toHaveProperty("disabled", false);
  });

  it("disables a row's remove button while its removal runs", async () => {
    scriptGuests([{ id: 1, display_name: "Ana" }]);
    let finish = () => {};
    fake.handle("participant_remove", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    await mount();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove Ana" })));
    expect(screen.getByRole("button", { name: "Remove Ana" })).toHaveProperty("disabled", true);
    await act(async () => finish());
    expect(rows()).toEqual([]);
    expect(screen.getByRole("heading", { name: "No guests yet" })).toBeTruthy();
  });

  it.each([
    [
      "a forbidden list hides the invite row",
      'forbidden: {"detail":"nope"}',
      "Guests are manager-only",
      "Only the event's owner and managers can view or change the guest list.",
    ],
    ["another failure offers a retry", 'backend 404: {"detail":"event not found"}', "Couldn't load", "event not found"],
  ])("%s", async (_name, failure, title, message) => {
    fake.fail("participants_list", failure);
    await mount();
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText(message)).toBeTruthy();
    const forbidden = title.endsWith("manager-only");
    expect(screen.queryByRole("textbox")).toBe(forbidden ? null : screen.getByRole("textbox"));
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(!forbidden);
  });

  it("shows a brief outage as unavailable after the loader's retries, and loads again on request", async () => {
    fake.fail("participants_list", "backend 503: upstream down");
    await mount();
    expect(screen.getByText("Loading guests…")).toBeTruthy();
    await tick(800);
    await tick(1600);
    expect(screen.getByRole("heading", { name: "Fennick is briefly unavailable" })).toBeTruthy();
    expect(fake.callsOf("participants_list")).toHaveLength(3);
    fake.reply("participants_list", {});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    await tick();
    expect(screen.getByRole("heading", { name: "No guests yet" })).toBeTruthy();
  });

  it("runs the Crew tab on the editor commands with its own texts", async () => {
    fake.reply("editors_list", { items: [{ id: 5, display_name: "Cy", email: "cy@x.test", status: "invited" }] });
    fake.reply("editor_add", { invite_delivery: "in_app" });
    fake.reply("editor_remove", null);
    await mount("crew");
    expect(screen.getByText("Cy")).toBeTruthy();
    expect(screen.getByText("invited").className).toBe("chip chip-neutral");
    fireEvent.change(field(), { target: { value: "dee@x.test" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add editor" })));
    await tick();
    expect(fake.callsOf("editor_add")).toEqual([{ eventId: "ev-1", email: "dee@x.test", phone: null }]);
    expect(toasts()).toEqual(["success: Editor added — notified in the app."]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove Cy" })));
    await tick();
    expect(fake.callsOf("editor_remove")).toEqual([{ eventId: "ev-1", editorId: 5 }]);
    expect(rows()).toEqual([]);
    expect(screen.getByRole("heading", { name: "No crew yet" })).toBeTruthy();
  });
});
