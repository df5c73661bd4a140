// The sidebar: brand, the navigation items the user may see, the studio they act for, the
// library totals and the theme switch.
import { formatCount } from "../api/format";
import { cx, IconMoon, IconSun } from "../kit";
import { useStores } from "../stores/context";
import { useEvents } from "../stores/events";
import { useLibraryCounts } from "../stores/libraryCounts";
import { useSession } from "../stores/session";
import { useFields } from "../stores/store";
import { useUploadFigure } from "../stores/uploadProgress";
import { useTheme } from "../theme/ThemeProvider";
import { useNav } from "../nav/NavProvider";
import { NAV_ITEMS, navItemVisible, sidebarItemFor } from "../nav/routes";
import { studioId, studioLabel } from "../stores/studios";

export function Sidebar() {
  const { route, goTab } = useNav();
  const viewer = {
    isPhotographer: useSession((s) => s.isPhotographer),
    isCrew: useSession((s) => s.isCrew),
    isUploader: useEvents((s) => s.events.some((e) => e.is_uploadable)),
  };
  const storage = useLibraryCounts((s) => s.storage);
  const lit = sidebarItemFor(route);
  const inFlight = useUploadFigure((p) => p.in_flight);
  return (
    <nav className="sidebar" aria-label="Primary">
      <div className="sb-brand">
        <img className="sb-brand-logo" src="/fennick-logo.png" width={28} height={28} alt="" />
        <div>
          <div className="sb-brand-name">Fennick</div>
          <div className="sb-brand-tag">Studio</div>
        </div>
      </div>
      <div className="sb-nav">
        {NAV_ITEMS.filter((item) => navItemVisible(item, viewer)).map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            className={cx("sb-tab", lit === id && "sb-tab-active")}
            aria-current={lit === id ? "page" : undefined}
            onClick={() => goTab(id)}
          >
            <Icon size={18} />
            <span className="sb-tab-label">{label}</span>
            {id === "upload" && inFlight > 0 && <span className="sb-tab-badge tnum">{inFlight}</span>}
          </button>
        ))}
      </div>
      <div className="sb-foot">
        {viewer.isCrew && <ActingSelector />}
        <div className="sb-mini" title="Library overview">
          <div className="sb-mini-title">Library</div>
          <div className="sb-mini-line">
            {formatCount(storage?.media ?? 0)} media · {formatCount(storage?.events ?? 0)} events
          </div>
        </div>
        <ThemeSwitch />
      </div>
    </nav>
  );
}

function ActingSelector() {
  const { session } = useStores();
  const { managedPages, isPhotographer, actingPhotographerId, actingStudio } = useFields(
    session,
    "managedPages",
    "isPhotographer",
    "actingPhotographerId",
    "actingStudio",
  );
  const only = managedPages.length === 1 && !isPhotographer ? managedPages[0] : null;
  return (
    <div className="sb-acting">
      <div className="sb-acting-title">Working for</div>
      {only ? (
        <div className="sb-acting-name" title={studioLabel(only)}>
          {studioLabel(only)}
        </div>
      ) : (
        <select
          className="select sb-acting-select"
          aria-label="Studio you're working for"
          title={actingStudio ? studioLabel(actingStudio) : "Yourself"}
          value={actingPhotographerId ?? ""}
          onChange={(e) => session.setActingPhotographerId(e.target.value || null)}
        >
          {isPhotographer && <option value="">Myself</option>}
          {managedPages.map((p) => (
            <option key={studioId(p)} value={studioId(p)}>
              {studioLabel(p)}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

function ThemeSwitch() {
  const { theme, toggle } = useTheme();
  const dark = theme === "dark";
  return (
    <button
      type="button"
      className="sb-theme"
      aria-label={dark ? "Switch to light mode" : "Switch to dark mode"}
      onClick={toggle}
    >
      {dark ? <IconSun size={16} /> : <IconMoon size={16} />}
      <span>{dark ? "Light mode" : "Dark mode"}</span>
    </button>
  );
}
