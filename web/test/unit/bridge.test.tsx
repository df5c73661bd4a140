import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useNativeEvent } from "../../src/api/useNativeEvent";
import { Channel, invoke, listen, NO_BRIDGE_TEXT, onDragDrop, type DragDropEvent } from "../../src/native";
import { fake } from "./setup";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("native bridge", () => {
  it("sends plain JSON arguments and answers with the result or the error text", async () => {
    fake.handle("create_event", (args) => args);
    fake.fail("list_events", "backend 500: boom");
    await expect(invoke("create_event", { payload: { a: 1, gone: undefined, kept: null, nested: { x: undefined } } })).resolves.toEqual({
      payload: { a: 1, kept: null, nested: {} },
    });
    await expect(invoke("list_events")).rejects.toBe("backend 500: boom");
  });

  it("refuses what the native dispatcher refuses, with its texts", async () => {
    fake.reply("staged_list", []);
    fake.reply("content_navigate", null);
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    await expect(invoke("staged_list", {})).rejects.toBe(
      "invalid args `eventId` for command `staged_list`: command staged_list missing required key eventId",
    );
    // A key the native side reads as optional may be left out; null counts as given.
    await expect(invoke("content_navigate", { path: "/login" })).resolves.toBeNull();
    await expect(invoke("staged_list", { eventId: null })).resolves.toEqual([]);
    expect(() => fake.reply("no_such_command", null)).toThrow(/no command no_such_command/);
  });

  it("turns every form of host failure into one string", async () => {
    const handlers = window.webkit!.messageHandlers!;
    handlers.fennick = { postMessage: () => Promise.reject(new Error("Command nope not found")) };
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    handlers.fennick = { postMessage: () => Promise.reject("raw text") };
    await expect(invoke("nope")).rejects.toBe("raw text");
    handlers.fennick = { postMessage: () => Promise.resolve({ ok: false, error: "backend 500: " }) };
    await expect(invoke("nope")).rejects.toBe("backend 500: ");
    handlers.fennick = undefined;
    await expect(invoke("session_info")).rejects.toBe(NO_BRIDGE_TEXT);
  });

  it("delivers events to every listener until it unlistens", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listen("auth://stale", (e) => a.push(e.payload));
    const stopB = await listen("auth://stale", (e) => b.push(e.payload));
    fake.emit("auth://stale", { n: 1 });
    stopA();
    stopA();
    fake.emit("auth://stale", { n: 2 });
    stopB();
    fake.emit("auth://stale", { n: 3 });
    expect(a).toEqual([{ n: 1 }]);
    expect(b).toEqual([{ n: 1 }, { n: 2 }]);
    await settle();
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(2);
    expect(fake.listeners("auth://stale")).toBe(0);
  });

  it("passes a channel by reference and delivers its messages in order until closed", async () => {
    const got: unknown[] = [];
    const channel = new Channel<{ event: string }>((m) => got.push(m.event));
    fake.handle("plugin:updater|download_and_install", (args) => {
      const id = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
      ["Started", "Progress", "Finished"].forEach((event) => fake.sendChannel(id, { event }));
      return null;
    });
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: 1 });
    channel.close();
    fake.sendChannel(channel.id, { event: "Late" });
    expect(fake.calls[0].args.onEvent).toBe(`__CHANNEL__:${channel.id}`);
    expect(got).toEqual(["Started", "Progress", "Finished"]);
  });

  it("reports dropped files as enter, over and drop", async () => {
    const seen: DragDropEvent[] = [];
    const stop = await onDragDrop((e) => seen.push(e));
    fake.dropFiles(["/media/card/DCIM/a b.jpg"], { x: 40, y: 60 });
    stop();
    fake.dropFiles(["/late.jpg"]);
    expect(seen).toEqual([
      { type: "enter", paths: ["/media/card/DCIM/a b.jpg"], position: { x: 40, y: 60 } },
      { type: "over", position: { x: 40, y: 60 } },
      { type: "drop", paths: ["/media/card/DCIM/a b.jpg"], position: { x: 40, y: 60 } },
    ]);
  });

  it("a component that goes away before its subscription completes unsubscribes at once", async () => {
    function Listener() {
      useNativeEvent("import://done", () => {});
      return null;
    }
    const { unmount } = render(<Listener />);
    unmount();
    await settle();
    await settle();
    expect(fake.callsOf("plugin:event|listen")).toHaveLength(1);
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(1);
    expect(fake.listeners("import://done")).toBe(0);
  });

  it("ignores a refused subscription", async () => {
    function Listener() {
      useNativeEvent("import://done", () => {});
      return null;
    }
    fake.fail("plugin:event|listen", "not granted");
    const { unmount } = render(<Listener />);
    await settle();
    unmount();
    expect(fake.callsOf("plugin:event|unlisten")).toHaveLength(0);
  });
});
