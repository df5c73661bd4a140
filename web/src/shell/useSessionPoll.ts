// Asks the native side for the session for the whole life of the page: one call at a time, the
// next one a fixed pause after the previous answer, so calls never overlap. An answer is dropped
// when `epoch` moved while its call was out: it tells of a session the page already let go.
import { useEffect, useRef, type RefObject } from "react";
import { sessionInfo } from "../api/commands";
import type { SessionClaims } from "../api/types";
import { SESSION_POLL_MS } from "../stores/rules";

export function useSessionPoll(onAnswer: (claims: SessionClaims | null) => void, epoch: RefObject<number>): void {
  const handler = useRef(onAnswer);
  useEffect(() => {
    handler.current = onAnswer;
  });

  useEffect(() => {
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      const sentAt = epoch.current;
      try {
        const answer = await sessionInfo();
        if (!gone && epoch.current === sentAt) handler.current(answer ?? null);
      } catch {
        // Nothing learnt: the state stays as it was until the next answer.
      }
      if (!gone) timer = setTimeout(() => void poll(), SESSION_POLL_MS);
    };
    void poll();
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [epoch]);
}
