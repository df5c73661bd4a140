// One run at a time of an action, per key. A second press (a second Enter, a double click) can
// arrive before the button redraws as busy; the running set is read synchronously, so it is
// refused even then.
import { useCallback, useRef, useState } from "react";

export interface SingleFlight {
  /** Runs `work` unless a run of the same key is under way; then does nothing. */
  run: (key: string, work: () => Promise<unknown>) => Promise<void>;
  /** Whether a run of this key is under way, for the busy look of its control. */
  busy: (key: string) => boolean;
}

export function useSingleFlight(): SingleFlight {
  const running = useRef(new Set<string>());
  const [shown, setShown] = useState<ReadonlySet<string>>(() => new Set());
  const run = useCallback(async (key: string, work: () => Promise<unknown>) => {
    if (running.current.has(key)) return;
    running.current.add(key);
    setShown(new Set(running.current));
    try {
      await work();
    } finally {
      running.current.delete(key);
      setShown(new Set(running.current));
    }
  }, []);
  const busy = useCallback((key: string) => shown.has(key), [shown]);
  return { run, busy };
}
