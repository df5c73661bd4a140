// The standard panels of a screen: empty, failed, briefly unavailable, loading, and skeletons.
import type { ReactNode } from "react";
import { friendlyError, isTransientError } from "../api/errors";
import { Button } from "./Button";
import { cx } from "./cx";
import { Spinner } from "./Spinner";

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  message?: ReactNode;
  action?: { label: string; onClick: () => void };
}

export function EmptyState({ icon, title, message, action }: EmptyStateProps) {
  return (
    <div className="emptystate">
      {icon && (
        <div className="emptystate-icon" aria-hidden="true">
          {icon}
        </div>
      )}
      <h3 className="emptystate-title">{title}</h3>
      {message && <p className="emptystate-msg">{message}</p>}
      {action && (
        <Button variant="primary" onClick={action.onClick}>
          {action.label}
        </Button>
      )}
    </div>
  );
}

export interface ErrorStateProps {
  message: string;
  onRetry?: () => void;
}

export function ErrorState({ message, onRetry }: ErrorStateProps) {
  if (isTransientError(message)) return <UnavailableState onRetry={onRetry} />;
  return (
    <div className="emptystate emptystate-error" role="alert">
      <div className="emptystate-icon" aria-hidden="true">
        ⚠
      </div>
      <h3 className="emptystate-title">Something went wrong</h3>
      <p className="emptystate-msg">{friendlyError(message)}</p>
      {onRetry && <Button onClick={onRetry}>Try again</Button>}
    </div>
  );
}

export interface UnavailableStateProps {
  onRetry?: () => void;
  retrying?: boolean;
}

export function UnavailableState({ onRetry, retrying = false }: UnavailableStateProps) {
  return (
    <div className="emptystate emptystate-unavail" role="status" aria-live="polite">
      <div className="emptystate-icon" aria-hidden="true">
        <Spinner size={20} />
      </div>
      <h3 className="emptystate-title">Fennick is briefly unavailable</h3>
      <p className="emptystate-msg">
        {retrying
          ? "Reconnecting — this is usually a brief hiccup on our end…"
          : "This is usually a brief hiccup on our end. Try again in a moment."}
      </p>
      {onRetry && !retrying && <Button onClick={onRetry}>Try again</Button>}
    </div>
  );
}

export function LoadingState({ label }: { label?: ReactNode }) {
  return (
    <div className="loadingstate" aria-busy="true">
      <span className="loadingstate-spin">
        <Spinner size={22} />
      </span>
      {label && <span className="loadingstate-label">{label}</span>}
    </div>
  );
}

export interface SkeletonProps {
  w?: number | string;
  h?: number | string;
  radius?: number;
  className?: string;
}

export function Skeleton({ w, h, radius = 8, className }: SkeletonProps) {
  return (
    <div className={cx("skeleton", className)} aria-hidden="true" style={{ width: w, height: h, borderRadius: radius }} />
  );
}
