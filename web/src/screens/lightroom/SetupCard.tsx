// How to install and use the Lightroom plugin, in five steps.
import type { ReactNode } from "react";
import { Button, Card, IconDownload } from "../../kit";

const STEPS: ReactNode[] = [
  <>
    Download the Fennick plugin (button above) and <b>unzip</b> it.
  </>,
  <>
    In Lightroom Classic, open <b>File ▸ Plug-in Manager ▸ Add</b> and select the unzipped{" "}
    <code className="lr-code">Fennick.lrplugin</code> folder.
  </>,
  <>
    In the <b>Publish Services</b> panel, click <b>Fennick ▸ Set Up</b>, paste a token from <b>Your tokens</b> below,
    click <b>Connect</b>, pick your <b>event</b>, then <b>Save</b>. One publish service publishes to one event.
  </>,
  <>
    To publish into a <b>collection</b> (Ceremony, Reception…): right-click the <b>Fennick</b> service ▸{" "}
    <b>Create Published Collection</b> and name it — it maps to the Fennick collection of that name (created
    automatically on first publish). The default <b>Event photos</b> collection goes to the event itself.
  </>,
  <>
    Drag photos into a collection and click <b>Publish</b> — they upload straight into the gallery. Editing a
    published photo re-publishes it; removing it deletes it from the event.
  </>,
];

export function SetupCard({ onDownload }: { onDownload: () => void }) {
  return (
    <Card className="lr-steps">
      <div className="lr-setup-head">
        <h2 className="section-title">Set up the plugin</h2>
        <Button variant="accent" size="sm" icon={<IconDownload size={15} />} onClick={onDownload}>
          Download plugin (.zip)
        </Button>
      </div>
      <ol className="lr-steplist">
        {STEPS.map((step, i) => (
          <li key={i}>
            <span className="lr-stepnum">{i + 1}</span>
            <span>{step}</span>
          </li>
        ))}
      </ol>
      <p className="lr-req">
        Requires <b>Lightroom Classic</b> on macOS or Windows — Lightroom CC / mobile aren't supported.
      </p>
      <p className="lr-req muted">
        Not showing up? Make sure you selected the unzipped <code className="lr-code">Fennick.lrplugin</code> folder,
        not the .zip. If a publish fails with an auth error, the token may be revoked — mint a fresh one below.
      </p>
    </Card>
  );
}
