// A stand-in for the desktop host, for Vitest and for the browser tests: scripted command
// answers, events, channel messages, simulated file drops and a record of every call.
// Only tests import it; the production entry never does, so it stays out of dist/.
//
// It knows the native command list (config/commands.json) and refuses what the native
// dispatcher refuses, with the same texts: an unknown name, or a call without a required key.
import nativeCommands from "../../../config/commands.json";
import type { HostMessage } from "../native/bridge";
import { DRAG_DROP_EVENTS } from "../native/drag-events";

interface NativeCommand {
  name: string;
  args: string[];
  optional?: string[];
}

const NATIVE = new Map((nativeCommands as NativeCommand[]).map((c) => [c.name, c]));
const isPlugin = (cmd: string) => cmd.startsWith("plugin:");

export const notFoundText = (cmd: string) => `Command ${cmd} not found`;
export const missingKeyText = (cmd: string, key: string) =>
  `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;

/** The dispatcher's refusal of a call, or null when it would run the command. */
function refusal(cmd: string, args: Record<string, unknown>): string | null {
  if (isPlugin(cmd)) return null;
  const command = NATIVE.get(cmd);
  if (!command) return notFoundText(cmd);
  const missing = command.args.find((key) => !(key in args) && !command.optional?.includes(key));
  return missing === undefined ? null : missingKeyText(cmd, missing);
}

function checkScriptable(cmd: string): void {
  if (!isPlugin(cmd) && !NATIVE.has(cmd)) throw new Error(`fake bridge: the host has no command ${cmd}`);
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Answers a command: return (or resolve) the value, throw (or reject) the error text. */
export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  readonly calls: FakeCall[];
  /** Scripts the answer of a command as a function of its arguments. */
  handle(cmd: string, answer: FakeHandler): void;
  /** Scripts a fixed answer of a command. */
  reply(cmd: string, value: unknown): void;
  /** Makes a command fail with this text. */
  fail(cmd: string, text: string): void;
  /** Sends an event the way the host does: only when the page listens to it. */
  emit(event: string, payload: unknown): void;
  /** Number of live subscriptions to an event. */
  listeners(event: string): number;
  /** Sends the next message of a channel. */
  sendChannel(id: number, message: unknown): void;
  /** Files dragged onto the window and dropped at a position: enter, over, drop. */
  dropFiles(paths: string[], position?: { x: number; y: number }): void;
  callsOf(cmd: string): Record<string, unknown>[];
  reset(): void;
}

type FakeWindow = Window & typeof globalThis;

export function installFakeBridge(win: FakeWindow = window): FakeBridge {
  const calls: FakeCall[] = [];
  const handlers = new Map<string, FakeHandler>();
  const subscriptions = new Map<number, string>();
  let nextEventId = 1;

  const deliver = (message: HostMessage) => {
    const receiver = win.__FENNICK_NATIVE__;
    if (!receiver) throw new Error("fake bridge: the page has no native receiver");
    receiver.receive(JSON.parse(JSON.stringify(message)) as HostMessage);
  };

  const builtIn: Record<string, FakeHandler> = {
    "plugin:event|listen": (args) => {
      const id = nextEventId++;
      subscriptions.set(id, String(args.event));
      return id;
    },
    "plugin:event|unlisten": (args) => {
      subscriptions.delete(Number(args.eventId));
      return null;
    },
    "plugin:opener|open_url": () => null,
    "plugin:dialog|open": () => null,
    // No newer release unless a test publishes one.
    "plugin:updater|check": () => null,
  };

  const answer = (cmd: string, args: Record<string, unknown>): unknown => {
    const refused = refusal(cmd, args);
    if (refused !== null) throw refused;
    const handler = handlers.get(cmd) ?? builtIn[cmd];
    if (!handler) throw `fake bridge: no answer scripted for ${cmd}`;
    return handler(args);
  };

  const postMessage = async (message: { cmd: string; args: unknown }) => {
    const args = (JSON.parse(JSON.stringify(message.args ?? {})) ?? {}) as Record<string, unknown>;
    calls.push({ cmd: message.cmd, args });
    try {
      const value = await answer(message.cmd, args);
      return { ok: true, value: value === undefined ? null : value };
    } catch (reason) {
      return { ok: false, error: typeof reason === "string" ? reason : String((reason as Error)?.message ?? reason) };
    }
  };

  const listeners = (event: string) => [...subscriptions.values()].filter((e) => e === event).length;

  const emit = (event: string, payload: unknown) => {
    if (listeners(event) > 0) deliver({ kind: "event", event, payload });
  };

  win.webkit = { ...(win.webkit ?? {}), messageHandlers: { ...(win.webkit?.messageHandlers ?? {}), fennick: { postMessage } } };

  return {
    calls,
    handle(cmd, answer) {
      checkScriptable(cmd);
      handlers.set(cmd, answer);
    },
    reply(cmd, value) {
      checkScriptable(cmd);
      handlers.set(cmd, () => value);
    },
    fail(cmd, text) {
      checkScriptable(cmd);
      handlers.set(cmd, () => {
        throw text;
      });
    },
    emit,
    listeners,
    sendChannel(id, message) {
      deliver({ kind: "channel", id, message });
    },
    dropFiles(paths, position = { x: 10, y: 10 }) {
      emit(DRAG_DROP_EVENTS.enter, { paths, position });
      emit(DRAG_DROP_EVENTS.over, { position });
      emit(DRAG_DROP_EVENTS.drop, { paths, position });
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    reset() {
      calls.length = 0;
      handlers.clear();
    },
  };
}
