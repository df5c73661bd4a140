// The native bridge as the rest of the interface imports it.
export { Channel, invoke, listen, NO_BRIDGE_TEXT } from "./bridge";
export type { HostMessage, InvokeArgs, Json, NativeEvent, UnlistenFn } from "./bridge";
export { DRAG_DROP_EVENTS } from "./drag-events";
export type { DragDropEvent, DragDropKind, DragDropPayload } from "./drag-events";
export { checkForUpdate, downloadAndInstall, onDragDrop, openDialog, openUrl, restartApp, startFileDrag } from "./plugins";
export type { DialogFilter, DownloadEvent, OpenDialogOptions, UpdateInfo } from "./plugins";
