// The screens' loader: runs a loader whenever its dependencies change, retries a brief outage
// twice, and lets only the newest run write its state.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { errorText, isTransientError } from "./errors";

export const TRANSIENT_RETRIES = 2;
export const TRANSIENT_RETRY_STEP_MS = 800;

export interface LoaderState<T> {
  data: T | null;
  loading: boolean;
  error: string | null;
  retrying: boolean;
  reload: () => void;
  setData: (data: T | null) => void;
}

export function useLoader<T>(loader: () => Promise<T>, deps: DependencyList): LoaderState<T> {
  const [data, setData] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [retrying, setRetrying] = useState(false);
  const [reloads, setReloads] = useState(0);
  // The reload count of the last run: a run with the same count was started by new dependencies.
  const ranAtReload = useRef(-1);
  const loaderRef = useRef(loader);
  useEffect(() => {
    loaderRef.current = loader;
  });

  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let retries = 0;
    // The data held belongs to the old dependencies (another event, say): when the run for the
    // new ones fails it must not stay on screen as theirs. A reload's failure keeps it.
    const forNewDeps = ranAtReload.current === reloads;
    ranAtReload.current = reloads;

    const attempt = () => {
      // A run starts clean; its retries keep the error cleared and show loading again.
      if (retries === 0) setError(null);
      setLoading(true);
      loaderRef.current().then(
        (result) => {
          if (cancelled) return;
          setData(result);
          setError(null);
          setRetrying(false);
          setLoading(false);
        },
        (failure: unknown) => {
          if (cancelled) return;
          if (isTransientError(failure) && retries < TRANSIENT_RETRIES) {
            retries++;
            setRetrying(true);
            timer = setTimeout(attempt, TRANSIENT_RETRY_STEP_MS * retries);
            return;
          }
          if (forNewDeps) setData(null);
          setError(errorText(failure));
          setRetrying(false);
          setLoading(false);
        },
      );
    };

    attempt();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
    // The caller's dependency list decides when a new run starts, as with useEffect itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, reloads]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  return { data, loading, error, retrying, reload, setData };
}
