// The top bar: the screen's title, the web dashboard in the browser, and the account menu.
import { useRef, useState, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";
import { openWebDashboard } from "../api/site";
import { IconExternal } from "../kit";
import { useSession } from "../stores/session";
import { useNav } from "../nav/NavProvider";
import { initialsOf, screenTitle } from "../nav/routes";
import { accountLabel } from "../stores/rules";

export function Topbar({ onSignOut, signingOut }: { onSignOut: () => void; signingOut: boolean }) {
  const { route, goTab } = useNav();
  return (
    <header className="topbar">
      <div className="tb-crumbs">
        {route.name === "event" ? (
          <>
            <button type="button" className="tb-crumb-link" onClick={() => goTab("events")}>
              Events
            </button>
            <span className="tb-crumb-sep" aria-hidden="true">
              ›
            </span>
            <span className="tb-crumb-here">{route.eventName || "Event"}</span>
          </>
        ) : (
          <span className="tb-crumb-here">{screenTitle(route.name)}</span>
        )}
      </div>
      <div className="tb-right">
        <button
          type="button"
          className="tb-icon-btn"
          aria-label="Open web dashboard"
          title="Open web dashboard in browser"
          onClick={() => void openWebDashboard().catch(() => {})}
        >
          <IconExternal size={17} />
        </button>
        <AccountMenu onSignOut={onSignOut} signingOut={signingOut} />
      </div>
    </header>
  );
}

function AccountMenu({ onSignOut, signingOut }: { onSignOut: () => void; signingOut: boolean }) {
  const profile = useSession((s) => s.profile);
  const role = useSession((s) => s.role);
  const { goTab } = useNav();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  // The menu stays open while the focus is anywhere inside it, so Tab reaches its items; it
  // closes when the focus leaves it, and on Escape (focus back on the button).
  const onBlur = (e: FocusEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget)) setOpen(false);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !open) return;
    e.stopPropagation();
    setOpen(false);
    button.current?.focus();
  };

  // Pressing an item must not take the focus from the account button, or the menu would close
  // before the press lands.
  const keepFocus = (e: MouseEvent) => e.preventDefault();
  const name = profile?.name || "Fennick";
  return (
    <div className="tb-account-wrap" onBlur={onBlur} onKeyDown={onKeyDown}>
      <button ref={button} type="button" className="tb-account" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="tb-avatar" aria-hidden="true">
          {initialsOf(profile?.name)}
        </span>
        <span className="tb-who">
          <span className="tb-name">{name}</span>
          <span className="tb-plan">{accountLabel(profile?.plan, role)}</span>
        </span>
        <span className="tb-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div className="tb-menu" role="menu">
          <button type="button" role="menuitem" className="tb-menu-item" onMouseDown={keepFocus} onClick={() => goTab("account")}>
            Account
          </button>
          <button type="button" role="menuitem" className="tb-menu-item" onMouseDown={keepFocus} onClick={() => goTab("settings")}>
            Settings
          </button>
          <button
            type="button"
            role="menuitem"
            className="tb-menu-item"
            disabled={signingOut}
            onMouseDown={keepFocus}
            onClick={onSignOut}
          >
            {signingOut ? "Signing out…" : "Sign out"}
          </button>
        </div>
      )}
    </div>
  );
}
