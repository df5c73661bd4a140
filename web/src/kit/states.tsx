// The standard panels of a screen: empty, failed, briefly unavailable, loading, and skeletons.
import type { ReactElement, ReactNode } from "react";
import { errorText, friendlyError, isForbiddenError, isNetworkError, isTransientError } from "../api/errors";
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
      {isNetworkError(message) && (
        <details className="emptystate-detail">
          <summary>Details</summary>
          {errorText(message)}
        </details>
      )}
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

/** What a loader tells a screen: useLoader's state, a paged list's, a feed's. */
export interface LoadStatus {
  loading: boolean;
  error: string | null;
  reload?: () => void;
}

/** The panels a screen shows before its content. */
export interface LoaderPanels {
  /** The loading panel's label. */
  loading: ReactNode;
  /** Shown in place of the error when the service refused access. */
  forbidden?: EmptyStateProps;
  /** Shown once loaded when there is nothing to show: the screen decides what empty means. */
  empty?: EmptyStateProps | false;
  /** The error panel's retry, when it is not the loader's own reload. */
  onRetry?: () => void;
}

/**
 * The panel for a load whose content cannot show yet: loading, no access, failed, empty, in
 * that order; null once the content can show. A function rather than a wrapper, so a screen
 * returns the panel early and its content keeps its place.
 */
export function loaderPanel(load: LoadStatus, panels: LoaderPanels): ReactElement | null {
  if (load.loading) return <LoadingState label={panels.loading} />;
  // A failure with an empty text is still a failure: the error panel words it.
  if (load.error !== null) {
    if (panels.forbidden && isForbiddenError(load.error)) return <EmptyState {...panels.forbidden} />;
    return <ErrorState message={load.error} onRetry={panels.onRetry ?? load.reload} />;
  }
  return panels.empty ? <EmptyState {...panels.empty} /> : null;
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
