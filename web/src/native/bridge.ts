// The page's one door to the desktop host: commands, event subscriptions and ordered channels.
//
// Protocol (the host in src/platform/host speaks the other side):
// - A call: window.webkit.messageHandlers.fennick.postMessage({cmd, args}), which the host writes
//   as JSON text (undefined members dropped, channels written as "__CHANNEL__:<id>"). The returned promise
//   resolves to {ok: true, value} or {ok: false, error: "text"}; a rejected promise carries the
//   error text too. Every failure reaches callers as one string.
// - Host to page: the host calls window.__FENNICK_NATIVE__.receive(message) with either
//   {kind: "event", event, payload}: sent once per event while the page holds at least one
//   subscription to that name; the page fans it out to its own listeners; or
//   {kind: "channel", id, message}: the next message of channel `id`, in send order.
// - Subscribing: "plugin:event|listen" {event, target: {kind: "Any"}, handler: <callback id>}
//   answers an event id; "plugin:event|unlisten" {event, eventId} ends it.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type InvokeArgs = Record<string, unknown>;
export type UnlistenFn = () => void;

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type HostMessage =
  | { kind: "event"; event: string; payload: unknown }
  | { kind: "channel"; id: number; message: unknown };

interface Reply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface MessageHandler {
  postMessage(message: { cmd: string; args: unknown }): Promise<unknown>;
}

interface NativeReceiver {
  receive(message: HostMessage): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __FENNICK_NATIVE__?: NativeReceiver;
  }
}

export const NO_BRIDGE_TEXT = "native bridge unavailable";

let nextCallbackId = 1;
const channels = new Map<number, (message: unknown) => void>();
const eventListeners = new Map<string, Map<number, (event: NativeEvent<unknown>) => void>>();

function receive(message: HostMessage): void {
  if (message.kind === "channel") {
    channels.get(message.id)?.(message.message);
    return;
  }
  const listeners = eventListeners.get(message.event);
  if (!listeners) return;
  // Copy first: a handler may unsubscribe itself or others while we iterate.
  for (const handler of [...listeners.values()]) {
    handler({ event: message.event, payload: message.payload });
  }
}

function installReceiver(): void {
  if (typeof window !== "undefined") window.__FENNICK_NATIVE__ = { receive };
}
installReceiver();

function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as Reply).error === "string") {
    return (reason as Reply).error as string;
  }
  return String(reason);
}

/** An ordered message channel that the host writes to while a long operation runs. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextCallbackId++;
    this.onmessage = onmessage;
    channels.set(this.id, (m) => this.onmessage(m as T));
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Invokes a native command. Resolves with its JSON result, rejects with its error text. */
export async function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.fennick : undefined;
  if (!handler) throw NO_BRIDGE_TEXT;
  // The host's side writes the message as JSON text itself, which leaves out undefined members
  // and writes channels as their reference: encoding it here first would only do that twice.
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (reason) {
    throw failureText(reason);
  }
  if (reply && typeof reply === "object" && "ok" in reply) {
    const r = reply as Reply;
    if (r.ok) return r.value as T;
    throw failureText(r.error ?? "");
  }
  return reply as T;
}

/**
 * Subscribes to a native event. Resolves once the host has taken the subscription; the returned
 * function ends it (calling it more than once is harmless).
 */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const callbackId = nextCallbackId++;
  let listeners = eventListeners.get(event);
  if (!listeners) {
    listeners = new Map();
    eventListeners.set(event, listeners);
  }
  listeners.set(callbackId, handler as (event: NativeEvent<unknown>) => void);
  const drop = () => {
    listeners.delete(callbackId);
    if (listeners.size === 0 && eventListeners.get(event) === listeners) eventListeners.delete(event);
  };
  let eventId: unknown;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId });
  } catch (reason) {
    drop();
    throw reason;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    drop();
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}
