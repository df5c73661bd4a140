// The pieces of Camera Connect: page head, model row, credential row, the live status and
// connection cards, and the Advanced panel.
import { retryAfterText } from "../../api/errors";
import { formatBytes, formatRelativeTime } from "../../api/format";
import type { CameraSessionStatus } from "../../api/types";
import { Button, Card, Chip, IconCamera, IconCopy, IconDownload } from "../../kit";
import type { LiveCameraSession } from "../../stores/camera";
import { useCopyText } from "../shared/useCopyText";
import { cameraSetupSteps, isWifiCapable, protocolLabel, type CameraModel, type ProtocolChoice } from "./rules";

export function CameraPageHead() {
  return (
    <div className="page-head">
      <div className="page-head-l">
        <h1 className="page-title">Connect a camera</h1>
        <p className="page-sub">
          Pick your camera body and we'll set up a secure Wi-Fi transfer into an event over FTPS/SFTP — every shot lands in
          the gallery as you shoot. No cables, no card swaps.
        </p>
      </div>
    </div>
  );
}

export function CameraModelRow({ model, selected, onPick }: { model: CameraModel; selected: boolean; onPick: () => void }) {
  return (
    <button type="button" className={`cam-row cam-model-row${selected ? " sel" : ""}`} onClick={onPick}>
      <IconCamera size={16} />
      <span className="cam-model-main">
        <span className="cam-row-name">{model.label}</span>
        {model.note && <span className="cam-model-note">{model.note}</span>}
      </span>
      <Chip tone={isWifiCapable(model) ? "ok" : "neutral"}>{protocolLabel(model.selected_protocol)}</Chip>
    </button>
  );
}

export function CredentialRow({ label, value, secret = false }: { label: string; value: string; secret?: boolean }) {
  const copy = useCopyText("info");
  return (
    <div className="cred-row">
      <span className="cred-label">{label}</span>
      <span className={`cred-value mono selectable${secret ? " cred-secret" : ""}`}>{value}</span>
      <button type="button" className="cred-copy" aria-label={`Copy ${label}`} onClick={() => void copy(value, label)}>
        <IconCopy size={14} />
      </button>
    </div>
  );
}

/** "in 12m", "in 2h", or null once the time has passed. */
function expiresIn(expiresAt: string, now = Date.now()): string | null {
  const left = (Date.parse(expiresAt) - now) / 1000;
  if (!Number.isFinite(left)) return null;
  return left > 0 ? retryAfterText(left) : null;
}

export function LiveStatusCard({
  session,
  status,
  protocol,
  onEnd,
}: {
  session: LiveCameraSession | null;
  status: CameraSessionStatus | null;
  protocol: string;
  onEnd: () => void;
}) {
  const received = status?.received_count ?? 0;
  const on = received > 0;
  return (
    <Card className="cam-live">
      <div className="cam-live-head">
        <Chip tone={on ? "ok" : "neutral"}>
          <span className={`watch-dot${on ? " on" : ""}`} />
          {on ? "Receiving" : "Waiting"}
        </Chip>
        {session && <Chip tone="moss">{protocolLabel(protocol)}</Chip>}
        {session && (
          <Button variant="danger" size="sm" onClick={onEnd} style={{ marginLeft: "auto" }}>
            End session
          </Button>
        )}
      </div>
      <div className="cam-stats">
        <Stat value={String(received)} label="photos received" />
        <Stat value={status?.bytes_received ? formatBytes(status.bytes_received) : "0 B"} label="transferred" />
        <Stat value={status?.last_seen_at ? formatRelativeTime(status.last_seen_at) : "—"} label="last seen" />
      </div>
      <p className="cam-live-note">
        {on
          ? "Photos are landing in the gallery as you shoot — leave this running for the whole shoot."
          : "Waiting for the first shot — finish the setup below, then press the shutter."}
      </p>
    </Card>
  );
}

function Stat({ value, label }: { value: string; label: string }) {
  return (
    <div className="cam-stat">
      <span className="cam-stat-num tnum">{value}</span>
      <span className="cam-stat-label">{label}</span>
    </div>
  );
}

export function CredentialsCard({ session }: { session: LiveCameraSession }) {
  const expiry = session.expires_at ? expiresIn(session.expires_at) : null;
  return (
    <Card className="cam-creds">
      <h3>Connection details</h3>
      <p className="hint">Enter these in the camera's network menu. The password is shown once — copy it now.</p>
      <CredentialRow label="Host" value={session.host} />
      <CredentialRow label="Port" value={String(session.port)} />
      <CredentialRow label="Username" value={session.username} />
      <CredentialRow label="Password" value={session.password} secret />
      {session.protocol === "ftps" && session.passive_port_range && (
        <CredentialRow label="Passive ports" value={session.passive_port_range} />
      )}
      {session.tls_fingerprint && <CredentialRow label="TLS fingerprint" value={session.tls_fingerprint} />}
      {session.expires_at && (
        <p className="hint">{expiry ? `These credentials expire ${expiry}.` : "These credentials have expired."}</p>
      )}
    </Card>
  );
}

export function SetupCard({ model, session }: { model: CameraModel; session: LiveCameraSession }) {
  return (
    <Card>
      <h3>Set up your camera</h3>
      <ol className="cam-how-steps">
        {cameraSetupSteps(model.make, session.protocol, session.port).map((step, i) => (
          <li key={i}>
            <span className="cam-how-num">{i + 1}</span>
            {step}
          </li>
        ))}
      </ol>
    </Card>
  );
}

const CHOICES: [ProtocolChoice, string][] = [
  ["auto", "Auto"],
  ["ftps", "FTPS"],
  ["sftp", "SFTP"],
];

export function AdvancedCard(props: {
  open: boolean;
  onToggle: () => void;
  choice: ProtocolChoice;
  onChoose: (choice: ProtocolChoice) => void;
  protocol: string;
  saving: boolean;
  onSaveCert: () => void;
}) {
  const { open, onToggle, choice, onChoose, protocol, saving, onSaveCert } = props;
  return (
    <Card className="cam-adv">
      <button type="button" className="cam-adv-head" aria-expanded={open} onClick={onToggle}>
        Advanced
        <span className={`cam-adv-caret${open ? " open" : ""}`} aria-hidden="true">
          ▸
        </span>
      </button>
      {open && (
        <div className="cam-adv-body">
          <p className="hint">Force transfer protocol</p>
          <div className="cam-seg" role="group" aria-label="Force transfer protocol">
            {CHOICES.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={`cam-seg-btn${choice === value ? " on" : ""}`}
                aria-pressed={choice === value}
                onClick={() => onChoose(value)}
              >
                {label}
              </button>
            ))}
          </div>
          {protocol === "ftps" ? (
            <button type="button" className="cam-cert" disabled={saving} onClick={onSaveCert}>
              <IconDownload size={16} />
              <span className="cam-cert-title">{saving ? "Saving…" : "Download root certificate"}</span>
              <span className="hint">
                Some cameras need this to trust the FTPS server. Save it to the camera's SD card and load it in the network
                menu.
              </span>
            </button>
          ) : (
            <p className="hint">The root certificate download applies to FTPS connections only.</p>
          )}
        </div>
      )}
    </Card>
  );
}
