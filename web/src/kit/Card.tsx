// Panels, statistic tiles and small status labels.
import type { HTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";

export interface CardProps extends HTMLAttributes<HTMLDivElement> {
  interactive?: boolean;
  pad?: boolean;
}

export function Card({ interactive = false, pad = true, className, children, ...rest }: CardProps) {
  return (
    <div className={cx("card", interactive && "card-interactive", pad && "card-pad", className)} {...rest}>
      {children}
    </div>
  );
}

export interface StatCardProps {
  icon?: ReactNode;
  value: ReactNode;
  label: ReactNode;
  hint?: ReactNode;
  live?: boolean;
  accent?: boolean;
  onClick?: () => void;
}

export function StatCard({ icon, value, label, hint, live, accent, onClick }: StatCardProps) {
  const className = cx("statcard", onClick && "statcard-btn", live && "statcard-live", accent && "statcard-accent");
  const body = (
    <>
      {icon && (
        <span className="statcard-icon" aria-hidden="true">
          {icon}
        </span>
      )}
      <span className="statcard-value tnum">{value}</span>
      <span className="statcard-label">{label}</span>
      {hint && <span className="statcard-hint">{hint}</span>}
    </>
  );
  return onClick ? (
    <button type="button" className={className} onClick={onClick}>
      {body}
    </button>
  ) : (
    <div className={className}>{body}</div>
  );
}

export type ChipTone = "neutral" | "ok" | "warn" | "danger" | "info" | "amber" | "moss";

export interface ChipProps {
  tone?: ChipTone;
  children: ReactNode;
  onClick?: () => void;
  title?: string;
}

export function Chip({ tone = "neutral", children, onClick, title }: ChipProps) {
  const className = cx("chip", `chip-${tone}`);
  return onClick ? (
    <button type="button" className={className} onClick={onClick} title={title}>
      {children}
    </button>
  ) : (
    <span className={className} title={title}>
      {children}
    </span>
  );
}
