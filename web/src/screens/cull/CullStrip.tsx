// The strip of every shot in review order. Only the thumbnails near the visible part are in the
// document, with spacers for the rest; scrolling is read once per frame, the width by observer,
// and the current shot is kept in the middle.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { IconCheck, IconClose, IconImage, IconStarFilled } from "../../kit";
import { mediaName, thumbnailSrc } from "../../media";
import {
  CULL_KIND_LABELS,
  CULL_STRIP_DEFAULT_WIDTH,
  cullTitle,
  effectiveVerdict,
  stripCentre,
  stripSpacer,
  stripWindow,
  type CullDraft,
  type CullItem,
} from "./rules";

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function CullStrip({ ordered, draft, position, onPick }: { ordered: CullItem[]; draft: CullDraft; position: number; onPick: (at: number) => void }) {
  const stripRef = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState(0);
  const [width, setWidth] = useState(CULL_STRIP_DEFAULT_WIDTH);
  const frame = useRef(0);

  useEffect(() => {
    const el = stripRef.current;
    if (!el) return;
    const onScroll = () => {
      if (frame.current) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = 0;
        setScroll(el.scrollLeft);
      });
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => setWidth(entries[entries.length - 1].contentRect.width || CULL_STRIP_DEFAULT_WIDTH));
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer?.disconnect();
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, []);

  // Centre the current shot whenever it or the number of shots changes, and window at once
  // from the target offset rather than waiting for the scroll to arrive.
  const [centred, setCentred] = useState({ position: -1, count: -1 });
  if (centred.position !== position || centred.count !== ordered.length) {
    setCentred({ position, count: ordered.length });
    setScroll(stripCentre(position, width));
  }
  useLayoutEffect(() => {
    const target = stripCentre(position, width);
    stripRef.current?.scrollTo?.({ left: target, behavior: prefersReducedMotion() ? "auto" : "smooth" });
    // The width is read when the position moves, not followed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [position, ordered.length]);

  const { start, end } = stripWindow(scroll, width, ordered.length);
  return (
    <div className="cull-strip" ref={stripRef}>
      <div className="cull-strip-spacer" style={{ width: stripSpacer(start), flex: "none" }} />
      {ordered.slice(start, end).map((item, i) => {
        const at = start + i;
        const verdict = effectiveVerdict(item, draft);
        const previous = ordered[at - 1];
        const clusterStart = item.clusterId !== null && (!previous || previous.clusterId !== item.clusterId);
        const classes = ["cull-thumb", `v-${verdict}`, at === position && "cur", item.locked && "locked", clusterStart && "cluster-start"];
        const thumb = thumbnailSrc(item.media);
        return (
          <button
            key={item.media.media_id}
            type="button"
            className={classes.filter(Boolean).join(" ")}
            aria-label={`${mediaName(item.media)} · ${CULL_KIND_LABELS[item.kind]} · ${verdict}`}
            title={cullTitle(item)}
            onClick={() => onPick(at)}
          >
            {thumb ? <img src={thumb} alt="" loading="lazy" /> : <IconImage size={18} />}
            {item.isBest && (
              <span className="cull-thumb-star">
                <IconStarFilled size={10} />
              </span>
            )}
            <span className={`cull-thumb-tick tick-${verdict}`}>
              {verdict === "keep" ? <IconCheck size={10} /> : <IconClose size={10} />}
            </span>
          </button>
        );
      })}
      <div className="cull-strip-spacer" style={{ width: stripSpacer(ordered.length - end), flex: "none" }} />
    </div>
  );
}
