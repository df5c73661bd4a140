// The wait before another one-time code may be asked for, in whole seconds left.
import { useCallback, useEffect, useState } from "react";

export const COUNTDOWN_TICK_MS = 500;

export function useCountdown(): { remaining: number; arm: (seconds: number) => void } {
  const [deadline, setDeadline] = useState(0);
  const [now, setNow] = useState(0);

  useEffect(() => {
    if (deadline <= Date.now()) return;
    const timer = setInterval(() => {
      const t = Date.now();
      setNow(t);
      if (t >= deadline) clearInterval(timer);
    }, COUNTDOWN_TICK_MS);
    return () => clearInterval(timer);
  }, [deadline]);

  const arm = useCallback((seconds: number) => {
    const t = Date.now();
    setNow(t);
    setDeadline(t + seconds * 1000);
  }, []);
  return { remaining: Math.max(0, Math.ceil((deadline - now) / 1000)), arm };
}
