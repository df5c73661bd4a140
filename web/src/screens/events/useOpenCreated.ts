// What the Events screen and the Dashboard do after a creation: reload, then open the event.
import { useCallback } from "react";
import { useStores } from "../../stores/context";
import { useNav } from "../../nav/NavProvider";

export function useOpenCreated(): (eventId: string, name: string) => void {
  const stores = useStores();
  const { reloadEvents } = stores.events;
  const { noteChange } = stores.library;
  const { navigate } = useNav();
  return useCallback(
    (eventId: string, name: string) => {
      reloadEvents();
      noteChange();
      navigate({ name: "event", eventId, eventName: name });
    },
    [reloadEvents, noteChange, navigate],
  );
}
