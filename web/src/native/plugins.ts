// The host's own services that the interface calls: browser, file dialogs, the
// drag-and-drop notifications for files dropped on the window, and dragging files out.
import { Channel, invoke, listen, type UnlistenFn } from "./bridge";
import { DRAG_DROP_EVENTS, type DragDropEvent, type DragDropKind, type DragDropPayload } from "./drag-events";

/** Opens an address in the default browser (the host admits http, https, mailto and tel). */
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

/** Drags files out of the window through the host; its progress messages are not read. */
export async function startFileDrag(paths: string[], icon: string): Promise<void> {
  const onEvent = new Channel<unknown>();
  try {
    await invoke("plugin:drag|start_drag", { item: paths, image: icon, options: { mode: "copy" }, onEvent });
  } finally {
    onEvent.close();
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

/** Shows a file or folder picker. Null when cancelled, else one path or a list of paths. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", {
    options: { directory: options.directory ?? false, multiple: options.multiple ?? false, filters: options.filters },
  });
}

/** Follows the four drag-and-drop notifications with one handler; resolves to one unlisten. */
export async function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const kinds = Object.keys(DRAG_DROP_EVENTS) as DragDropKind[];
  const results = await Promise.allSettled(
    kinds.map((type) => listen<DragDropPayload>(DRAG_DROP_EVENTS[type], (e) => handler({ type, ...e.payload }))),
  );
  const unlistens = results.flatMap((r) => (r.status === "fulfilled" ? [r.value] : []));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) {
    unlistens.forEach((u) => u());
    throw failed.reason;
  }
  return () => unlistens.forEach((u) => u());
}

/** A newer release found by the updater's check. */
export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

/** The download's progress messages, in order: one Started, a Progress per chunk, one Finished. */
export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number | null } }
  | { event: "Finished"; data?: unknown };

/** Asks the update endpoint; null when this release is current. */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>("plugin:updater|check");
}

/** Downloads, verifies and installs the update; resolves once it is installed. */
export async function downloadAndInstall(update: UpdateInfo, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke<null>("plugin:updater|download_and_install", { onEvent: channel, rid: update.rid });
  } finally {
    channel.close();
  }
}

/** Ends the program and starts it again. */
export function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}
