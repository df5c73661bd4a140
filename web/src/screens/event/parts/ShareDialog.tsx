// "Share this event": the QR code of the join link, the join code, the join and gallery links
// with copy buttons, and the join link opened in the browser.
import type { ReactNode } from "react";
import { openSitePage } from "../../../api/site";
import { Button, IconCopy, IconExternal, Modal } from "../../../kit";
import { QrCodeView } from "../../../qr";
import { useCopyText } from "../../shared/useCopyText";
import { galleryLink, joinLink, joinPath } from "../../share/links";
import type { ShareDialogProps } from "./contract";
import "../../share/share.css";

const SHARE_QR_SIZE = 188;

function CopyRow({ label, shown, copied, code }: { label: string; shown: string; copied: string; code?: boolean }) {
  const copy = useCopyText();
  return (
    <div className="share-row">
      <span className="share-label">{label}</span>
      <span className={code ? "share-code mono selectable" : "share-value mono selectable"}>{shown}</span>
      <Button
        variant="ghost"
        size="sm"
        className="share-copy"
        icon={<IconCopy size={15} />}
        aria-label={`Copy ${label.toLowerCase()}`}
        onClick={() => void copy(copied, label)}
      />
    </div>
  );
}

export const ShareDialog: (props: ShareDialogProps) => ReactNode = ({ open, onClose, eventId, eventName, joinCode }) => {
  const link = joinLink(eventId, joinCode);
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Share this event"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Close
          </Button>
          <Button
            variant="secondary"
            icon={<IconExternal size={16} />}
            // A browser that does not open leaves the dialog as it is.
            onClick={() => void openSitePage(joinPath(eventId, joinCode)).catch(() => undefined)}
          >
            Open in browser
          </Button>
        </>
      }
    >
      <div className="share-body">
        <div className="qr share-tile">
          <QrCodeView value={link} size={SHARE_QR_SIZE} />
        </div>
        <p className="share-lead">
          Guests scan this or open the link to join <strong>{eventName || "the event"}</strong> and find their photos.
        </p>
        {joinCode ? (
          <CopyRow label="Join code" shown={`#${joinCode}`} copied={joinCode} code />
        ) : (
          <p className="share-hint muted" role="status">
            This event has no join code yet, so the code isn't embedded in the link — guests will need to be invited or
            request access.
          </p>
        )}
        <CopyRow label="Join link" shown={link} copied={link} />
        <CopyRow label="Gallery link" shown={galleryLink(eventId)} copied={galleryLink(eventId)} />
      </div>
    </Modal>
  );
};
