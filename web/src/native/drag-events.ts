// Names and payloads of the events the host sends while files are dragged over the window.
export const DRAG_DROP_EVENTS = {
  enter: "drag://enter",
  over: "drag://over",
  drop: "drag://drop",
  leave: "drag://leave",
} as const;

export type DragDropKind = keyof typeof DRAG_DROP_EVENTS;

export interface DragDropPayload {
  paths?: string[];
  position?: { x: number; y: number };
}

export interface DragDropEvent extends DragDropPayload {
  type: DragDropKind;
}
