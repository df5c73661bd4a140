// The Design tab: the look of the event's delivery gallery on the service's site, with a live
// miniature, saved as the event's gallery theme.
import { useMemo, useState, type ReactNode } from "react";
import { setGalleryTheme } from "../../../api/commands";
import { friendlyError, isForbiddenError } from "../../../api/errors";
import { Button, cx } from "../../../kit";
import { useToast } from "../../../toast/ToastProvider";
import { GalleryPreview } from "../../design/GalleryPreview";
import {
  DEFAULT_THEME,
  hasCustomTheme,
  PALETTES,
  storedTheme,
  THEME_GROUPS,
  themeChanged,
  type GalleryTheme,
} from "../../design/theme";
import type { DesignEditorProps } from "./contract";
import "../../design/design.css";

const designErrorText = (failure: unknown) =>
  isForbiddenError(failure) ? "Only a manager can change the gallery design." : friendlyError(failure);

export const DesignEditor: (props: DesignEditorProps) => ReactNode = ({ eventId, event, onSaved }) => {
  const { notify } = useToast();
  const stored = useMemo(() => storedTheme(event.gallery_theme), [event.gallery_theme]);
  // Made once per mount: a reload of the record after a save moves the stored theme, not this.
  const [edited, setEdited] = useState<GalleryTheme>(() => storedTheme(event.gallery_theme));
  const [saving, setSaving] = useState(false);
  const [resetting, setResetting] = useState(false);
  const busy = saving || resetting;
  const changed = themeChanged(edited, stored);
  const custom = hasCustomTheme(event.gallery_theme);
  const choose = (key: string, value: string) => setEdited((theme) => ({ ...theme, [key]: value }));

  // Saving sends the edited theme; resetting sends none, which brings back the default look.
  const send = async (theme: GalleryTheme | null, setRunning: (on: boolean) => void) => {
    setRunning(true);
    try {
      await setGalleryTheme(eventId, theme);
      if (theme === null) setEdited({ ...DEFAULT_THEME });
      notify("success", theme === null ? "Reset to the default look." : "Gallery design saved.");
      onSaved();
    } catch (failure) {
      notify("error", designErrorText(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="tabpane gdesign">
      <div className="gdesign-grid">
        <div className="gdesign-controls">
          <p className="gdesign-hint">
            Style the delivery gallery your guests see on the web. These choices are cosmetic — they never change who
            can view or download the photos.
          </p>
          {THEME_GROUPS.map((group) => (
            <div key={group.key} className="gdesign-group">
              <span className="gdesign-label">{group.label}</span>
              <div className="segmented" role="group" aria-label={group.label}>
                {group.options.map((option) => {
                  const on = edited[group.key] === option.value;
                  return (
                    <button
                      key={option.value}
                      type="button"
                      className={cx("seg", on && "seg-on")}
                      aria-pressed={on}
                      disabled={busy}
                      onClick={() => choose(group.key, option.value)}
                    >
                      {option.label}
                    </button>
                  );
                })}
              </div>
            </div>
          ))}
          <div className="gdesign-group">
            <span className="gdesign-label">Palette</span>
            <div className="gdesign-palettes" role="group" aria-label="Palette">
              {PALETTES.map((p) => {
                const on = edited.palette === p.key;
                return (
                  <button
                    key={p.key}
                    type="button"
                    className={cx("gdesign-palette", on && "sel")}
                    title={p.label}
                    aria-pressed={on}
                    disabled={busy}
                    onClick={() => choose("palette", p.key)}
                  >
                    <span className="gdesign-swatch" style={{ background: p.background, borderColor: p.accent }}>
                      <span className="gdesign-swatch-ink" style={{ background: p.ink }} />
                      <span className="gdesign-swatch-dot" style={{ background: p.accent }} />
                    </span>
                    {p.label}
                  </button>
                );
              })}
            </div>
          </div>
        </div>
        <div className="gdesign-preview">
          <span className="gdesign-label">Preview</span>
          <GalleryPreview theme={edited} eventName={event.name} />
        </div>
      </div>
      <div className="gdesign-actions">
        <Button
          variant="ghost"
          size="sm"
          loading={resetting}
          disabled={busy || !custom}
          title={custom ? "Clear the theme → default look" : "Already using the default look"}
          onClick={() => void send(null, setResetting)}
        >
          Reset to default
        </Button>
        <Button variant="accent" size="sm" loading={saving} disabled={busy || !changed} onClick={() => void send(edited, setSaving)}>
          {changed ? "Save design" : "Saved"}
        </Button>
      </div>
    </div>
  );
};
