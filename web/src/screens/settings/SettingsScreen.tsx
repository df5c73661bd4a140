// The interface's own preferences (appearance, default upload event, confirmation before
// deleting) and what the program is: its parallel uploads, back end and version.
import { useState, type ReactNode } from "react";
import { Card, IconGear, IconMoon, IconSun, Select, Toggle, cx } from "../../kit";
import { loadPrefs, setPref, type Prefs } from "../../prefs/prefs";
import { useEvents } from "../../stores/events";
import { useTheme } from "../../theme/ThemeProvider";
import { THEME_OPTIONS, type ThemeMode } from "../../theme/theme";
import { APP_VERSION, backendHost, parallelUploads, streamsText } from "./appInfo";
import "./settings.css";

const THEME_ICONS: Record<ThemeMode, ReactNode> = {
  light: <IconSun size={15} />,
  dark: <IconMoon size={15} />,
  system: <IconGear size={15} />,
};

function Row({ name, desc, children }: { name: string; desc: string; children: ReactNode }) {
  return (
    <div className="set-row">
      <div>
        <div className="set-name">{name}</div>
        <div className="set-desc">{desc}</div>
      </div>
      {children}
    </div>
  );
}

export function SettingsScreen() {
  const { mode, setMode } = useTheme();
  const events = useEvents((s) => s.events);
  const [prefs, setPrefs] = useState<Prefs>(loadPrefs);
  const uploadable = events.filter((e) => e.is_uploadable);

  // Only the changed key is written, so keys changed elsewhere meanwhile are kept.
  const store = <K extends keyof Prefs>(key: K, value: Prefs[K]) => {
    setPrefs((current) => ({ ...current, [key]: value }));
    setPref(key, value);
  };

  return (
    <main className="page page-narrow">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Settings</h1>
          <p className="page-sub">Appearance, upload defaults, and app info.</p>
        </div>
      </div>

      <Card>
        <Row name="Appearance" desc="Light, dark, or follow your OS.">
          <div className="segmented" role="group" aria-label="Theme">
            {THEME_OPTIONS.map((option) => (
              <button
                key={option.value}
                type="button"
                className={cx("seg", mode === option.value && "seg-on")}
                aria-pressed={mode === option.value}
                onClick={() => setMode(option.value)}
              >
                {THEME_ICONS[option.value]} {option.label}
              </button>
            ))}
          </div>
        </Row>
      </Card>

      <Card>
        <Row name="Default upload event" desc="Preselected on the Upload + Dashboard screens.">
          <Select
            className="set-select"
            aria-label="Default upload event"
            value={prefs.defaultEventId}
            onChange={(e) => store("defaultEventId", e.target.value)}
          >
            <option value="">Most recent</option>
            {uploadable.map((event) => (
              <option key={event.id} value={event.id}>
                {event.name}
              </option>
            ))}
          </Select>
        </Row>
        <Row name="Confirm before deleting" desc="Ask before removing photos from a gallery.">
          <Toggle
            label="Confirm before deleting"
            checked={prefs.confirmDelete}
            onChange={(on) => store("confirmDelete", on)}
          />
        </Row>
      </Card>

      <Card>
        <Row name="Parallel uploads" desc="Files streamed to S3 at once (memory stays flat).">
          <span className="set-value tnum">{streamsText(parallelUploads())}</span>
        </Row>
        <Row name="Backend" desc="API the desktop app talks to.">
          <span className="set-value set-mono">{backendHost()}</span>
        </Row>
        <Row name="Version" desc="Fennick Desktop.">
          <span className="set-value tnum">{APP_VERSION}</span>
        </Row>
      </Card>
    </main>
  );
}
