// The floating toolbar of a selection: clear, the count, and the host's actions.
import type { ReactNode } from "react";
import { Button, IconClose, type ButtonVariant } from "../kit";
import "./selection-bar.css";

export interface BarAction {
  label: string;
  icon?: ReactNode;
  variant?: ButtonVariant;
  disabled?: boolean;
  loading?: boolean;
  onClick: () => void;
}

export interface SelectionBarProps {
  count: number;
  actions: BarAction[];
  onClear: () => void;
}

export function SelectionBar({ count, actions, onClear }: SelectionBarProps) {
  if (count === 0) return null;
  return (
    <div className="selbar" role="toolbar" aria-label="Selection actions">
      <button type="button" className="selbar-clear" aria-label="Clear selection" onClick={onClear}>
        <IconClose size={16} />
      </button>
      <span className="selbar-count">{count} selected</span>
      <span className="selbar-actions">
        {actions.map((a) => (
          <Button
            key={a.label}
            size="sm"
            variant={a.variant ?? "secondary"}
            icon={a.icon}
            disabled={a.disabled}
            loading={a.loading}
            onClick={a.onClick}
          >
            {a.label}
          </Button>
        ))}
      </span>
    </div>
  );
}
