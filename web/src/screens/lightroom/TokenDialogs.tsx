// The two dialogs of the Lightroom screen: naming a new token, and showing its secret once.
import { Button, Field, IconCopy, Input, Modal } from "../../kit";

export interface NewTokenDialogProps {
  open: boolean;
  label: string;
  minting: boolean;
  onLabel: (text: string) => void;
  onMint: () => void;
  onClose: () => void;
}

export function NewTokenDialog({ open, label, minting, onLabel, onMint, onClose }: NewTokenDialogProps) {
  return (
    <Modal
      open={open}
      // A mint under way finishes in this dialog; it closes once the token is there.
      onClose={() => !minting && onClose()}
      title="New plugin token"
      footer={
        <>
          <Button variant="ghost" disabled={minting} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" loading={minting} disabled={!label.trim()} onClick={onMint}>
            Mint token
          </Button>
        </>
      }
    >
      <Field label="Label" hint="Name it after the machine (e.g. Studio iMac)">
        <Input
          autoFocus
          value={label}
          placeholder="Studio iMac"
          onChange={(e) => onLabel(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") onMint();
          }}
        />
      </Field>
    </Modal>
  );
}

export interface ShowOnceDialogProps {
  token: string | null;
  onCopy: (token: string) => void;
  onDone: () => void;
}

/** Open while a minted token is held; every way of closing it drops the token. */
export function ShowOnceDialog({ token, onCopy, onDone }: ShowOnceDialogProps) {
  return (
    <Modal
      open={token !== null}
      onClose={onDone}
      title="Copy your token now"
      footer={
        <Button variant="primary" onClick={onDone}>
          Done
        </Button>
      }
    >
      <p className="lr-once-hint">
        This is shown only once. In Lightroom, paste it into the plugin's <b>Fennick ▸ Set Up</b> dialog, then click
        Connect.
      </p>
      <div className="lr-secret">
        <span className="lr-secret-val mono selectable">{token}</span>
        <button type="button" className="cred-copy" aria-label="Copy token" onClick={() => token !== null && onCopy(token)}>
          <IconCopy size={15} />
        </button>
      </div>
    </Modal>
  );
}
