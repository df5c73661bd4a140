// The events the signed-in user can see, loaded once per session and again when a screen asks.
import { listEvents } from "../api/commands";
import type { EventSummary } from "../api/types";
import { useStores } from "./context";
import { createCell, newestRead, seeded, useSlice } from "./store";

export interface EventsState {
  events: EventSummary[];
  eventsLoading: boolean;
  eventsError: string | null;
}

const NONE: EventsState = { events: [], eventsLoading: true, eventsError: null };

export function createEventsStore(seed: object = {}) {
  const cell = createCell(seeded(NONE, seed));
  const load = newestRead(cell, { value: "events", loading: "eventsLoading", error: "eventsError" }, listEvents);

  return {
    get: cell.get,
    subscribe: cell.subscribe,
    set: cell.set,
    reloadEvents: load.start,
    /** The session ended: its events go, and a load under way never lands. */
    clear: () => {
      load.drop();
      cell.set({ events: [] });
    },
  };
}

export type EventsStore = ReturnType<typeof createEventsStore>;

export const useEvents = <T>(pick: (state: EventsState) => T): T => useSlice(useStores().events, pick);
