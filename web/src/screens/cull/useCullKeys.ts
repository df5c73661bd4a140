// The cull view's keys, on the window while it is mounted and no dialog is open. Keys typed
// into a field or aimed at a video stay with their target.
import { useEffect, useRef } from "react";
import { isEditableTarget } from "../../api/dom";
import type { Verdict } from "./rules";

export interface CullKeyActions {
  move: (step: number) => void;
  decide: (verdict: Verdict, advance: boolean) => void;
  toggle: () => void;
}

/** What a key does: a move keeps the key's default action, a verdict prevents it. */
export function cullKeyAction(key: string): { run: (a: CullKeyActions) => void; prevent: boolean } | null {
  switch (key) {
    case "ArrowRight":
      return { run: (a) => a.move(1), prevent: false };
    case "ArrowLeft":
      return { run: (a) => a.move(-1), prevent: false };
    case "k":
    case "K":
      return { run: (a) => a.decide("keep", true), prevent: true };
    case "x":
    case "X":
    case "Delete":
    case "Backspace":
      return { run: (a) => a.decide("reject", true), prevent: true };
    case " ":
      return { run: (a) => a.toggle(), prevent: true };
    default:
      return null;
  }
}

export function useCullKeys(active: boolean, actions: CullKeyActions): void {
  const latest = useRef(actions);
  useEffect(() => {
    latest.current = actions;
  });
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || (e.target as HTMLElement | null)?.tagName === "VIDEO") return;
      const action = cullKeyAction(e.key);
      if (!action) return;
      if (action.prevent) e.preventDefault();
      action.run(latest.current);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}
