// The page-wide count of open dialogs, for screens that pause their keyboard shortcuts.
import { useSyncExternalStore } from "react";

let openCount = 0;
const listeners = new Set<() => void>();

function changed(next: number) {
  openCount = Math.max(0, next);
  listeners.forEach((l) => l());
}

export const modalOpened = () => changed(openCount + 1);
export const modalClosed = () => changed(openCount - 1);

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useAnyModalOpen(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => openCount > 0,
    () => false,
  );
}
