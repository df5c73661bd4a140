// Subscribes a component to a native event for as long as it is mounted.
import { useEffect, useRef } from "react";
import { listen, type UnlistenFn } from "../native";

/**
 * Subscribes on mount and unsubscribes on unmount; when the component goes away before the
 * subscription completes, it unsubscribes at once. A failed subscription is ignored.
 */
export function useNativeEvent<T>(event: string, handler: (payload: T) => void): void {
  const handlerRef = useRef(handler);
  useEffect(() => {
    handlerRef.current = handler;
  });

  useEffect(() => {
    let gone = false;
    let unlisten: UnlistenFn | undefined;
    listen<T>(event, (e) => handlerRef.current(e.payload)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
