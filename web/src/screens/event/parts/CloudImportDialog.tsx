// Placeholder until this dialog is built: it shows nothing.
import type { ReactNode } from "react";
import type { CloudImportDialogProps } from "./contract";

export const CloudImportDialog: (props: CloudImportDialogProps) => ReactNode = () => null;
