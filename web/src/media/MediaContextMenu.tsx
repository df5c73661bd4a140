// The grid's right-click menu: closes on a click anywhere, any scroll, or Escape.
import { useEffect } from "react";
import { cx } from "../kit";
import "./context-menu.css";

export interface MenuAction {
  label: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}

export interface OpenMenu {
  x: number;
  y: number;
  actions: MenuAction[];
}

export function MediaContextMenu({ menu, onClose }: { menu: OpenMenu | null; onClose: () => void }) {
  // The menu's entries are redrawn with its owner; the listeners only follow whether it is open.
  const open = menu !== null;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("click", onClose);
    window.addEventListener("scroll", onClose, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("click", onClose);
      window.removeEventListener("scroll", onClose, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [open, onClose]);

  if (!menu) return null;
  return (
    <div className="ctxmenu" role="menu" style={{ left: menu.x, top: menu.y }} onClick={(e) => e.stopPropagation()}>
      {menu.actions.map((a) => (
        <button
          key={a.label}
          type="button"
          role="menuitem"
          className={cx("ctxmenu-item", a.danger && "ctxmenu-danger")}
          disabled={a.disabled}
          onClick={() => {
            a.onClick();
            onClose();
          }}
        >
          {a.label}
        </button>
      ))}
    </div>
  );
}
