// Calls the latest load-more callback whenever the sentinel comes within 400 px of the view.
import { useEffect, useRef, useState } from "react";

export const LOAD_MORE_MARGIN_PX = 400;

export function useLoadMoreTrigger(onMore: () => void, enabled: boolean): (el: HTMLElement | null) => void {
  const [sentinel, setSentinel] = useState<HTMLElement | null>(null);
  const callback = useRef(onMore);
  useEffect(() => {
    callback.current = onMore;
  });

  // A new observer for each change of the flag: a finished page turns loading off and on, and
  // the fresh observer reports the sentinel again if it is still in reach.
  useEffect(() => {
    if (!enabled || !sentinel || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) callback.current();
      },
      { rootMargin: `${LOAD_MORE_MARGIN_PX}px` },
    );
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [enabled, sentinel]);

  return setSentinel;
}
