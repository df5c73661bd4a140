// The start page until the signed-in shell arrives: the upload overview, appearance and
// preferences, and a short note about the program.
import { useState } from "react";
import { openWebDashboard } from "./api/site";
import { UploadOverview } from "./insights/UploadOverview";
import { useUploadInsights } from "./insights/useUploadInsights";
import { Button, Card, IconExternal, IconMoon, IconRefresh, IconSun, Modal, Toggle } from "./kit";
import { cx } from "./kit/cx";
import { getPref, setPref } from "./prefs/prefs";
import { THEME_OPTIONS } from "./theme/theme";
import { useTheme } from "./theme/ThemeProvider";
import { useToast } from "./toast/ToastProvider";

export function App() {
  const insights = useUploadInsights();
  const { theme, mode, setMode, toggle } = useTheme();
  const { notify } = useToast();
  const [confirmDelete, setConfirmDelete] = useState(() => getPref("confirmDelete"));
  const [aboutOpen, setAboutOpen] = useState(false);

  const changeConfirmDelete = (value: boolean) => {
    setConfirmDelete(value);
    setPref("confirmDelete", value);
  };

  return (
    <main className="page page-narrow">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">Fennick</h1>
          <p className="page-sub">Bulk offload + upload for photographers.</p>
        </div>
        <div className="page-actions">
          <Button
            variant="ghost"
            icon={theme === "dark" ? <IconSun /> : <IconMoon />}
            aria-label="Switch theme"
            onClick={toggle}
          />
          <Button onClick={() => setAboutOpen(true)}>About</Button>
        </div>
      </div>

      <UploadOverview insights={insights} />

      <Card className="form-col">
        <h3 className="section-title">Appearance</h3>
        <div>
          <div className="segmented" role="radiogroup" aria-label="Theme">
            {THEME_OPTIONS.map((o) => (
              <button
                key={o.value}
                type="button"
                role="radio"
                aria-checked={mode === o.value}
                className={cx("seg", mode === o.value && "seg-on")}
                onClick={() => setMode(o.value)}
              >
                {o.label}
              </button>
            ))}
          </div>
        </div>
        <div className="set-row">
          <div>
            <div className="set-name">Ask before deleting</div>
            <div className="set-desc">Confirm before photos are deleted or a cull is applied.</div>
          </div>
          <Toggle checked={confirmDelete} onChange={changeConfirmDelete} label="Ask before deleting" />
        </div>
      </Card>

      <Card>
        <div className="row">
          <Button
            icon={<IconRefresh />}
            onClick={() => {
              insights.refresh();
              notify("info", "Upload queue refreshed");
            }}
          >
            Refresh queue
          </Button>
        </div>
      </Card>

      <Modal
        open={aboutOpen}
        onClose={() => setAboutOpen(false)}
        title="About Fennick"
        footer={
          <>
            <Button icon={<IconExternal />} onClick={() => openWebDashboard().catch(() => {})}>
              Open web dashboard
            </Button>
            <Button variant="primary" onClick={() => setAboutOpen(false)}>
              Done
            </Button>
          </>
        }
      >
        <p>Fennick Desktop takes photos, videos and raw files off cards and folders and uploads them to your events.</p>
      </Modal>
    </main>
  );
}
