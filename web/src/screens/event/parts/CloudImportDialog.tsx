// The "Cloud import" dialog of the Event screen: start an import of a shared Google Drive,
// Dropbox or OneDrive folder into the event, follow it, cancel it, and see the recent imports.
import type { ReactNode } from "react";
import { Modal } from "../../../kit";
import { CloudImportBody } from "../../cloudimport/CloudImportBody";
import type { CloudImportDialogProps } from "./contract";

export const CloudImportDialog: (props: CloudImportDialogProps) => ReactNode = ({ open, onClose, eventId }) => (
  <Modal open={open} onClose={onClose} title="Cloud import" wide>
    {/* Mounted only while open: each opening starts afresh, and closing stops the polling. */}
    {open && <CloudImportBody eventId={eventId} />}
  </Modal>
);
