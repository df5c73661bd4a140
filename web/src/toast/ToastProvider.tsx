// Toast notifications: the outcome of actions, shown at the bottom right for a few seconds.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export type ToastKind = "success" | "error" | "info";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export const MAX_TOASTS = 4;
export const TOAST_MS = 4000;
export const ERROR_TOAST_MS = 6000;

export interface ToastContextValue {
  notify: (kind: ToastKind, message: string) => void;
}

const ToastContext = createContext<ToastContextValue | null>(null);

// Ids count up for the life of the page, across providers.
let lastToastId = 0;

// Under a test driver the page keeps every toast it showed, in order: a window
// test on a loaded machine may first look after a toast has already gone.
declare global {
  interface Window {
    __fennickToasts?: string[];
  }
}
function recordForDriver(message: string) {
  if (navigator.webdriver) (window.__fennickToasts ??= []).push(message);
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => setToasts((list) => list.filter((t) => t.id !== id)), []);

  const notify = useCallback(
    (kind: ToastKind, message: string) => {
      const id = ++lastToastId;
      recordForDriver(message);
      setToasts((list) => [...list, { id, kind, message }].slice(-MAX_TOASTS));
      const timer = setTimeout(
        () => {
          timers.current.delete(timer);
          dismiss(id);
        },
        kind === "error" ? ERROR_TOAST_MS : TOAST_MS,
      );
      timers.current.add(timer);
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const value = useMemo(() => ({ notify }), [notify]);
  return (
    <ToastContext.Provider value={value}>
      {children}
      <div className="toast-wrap" role="status" aria-live="polite">
        {toasts.map((t) => (
          <div key={t.id} className={`toast toast-${t.kind}`}>
            <span className="toast-msg">{t.message}</span>
            <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => dismiss(t.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastContextValue {
  const value = useContext(ToastContext);
  if (!value) throw new Error("useToast must be used within <ToastProvider>");
  return value;
}
