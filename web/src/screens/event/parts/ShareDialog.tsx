// Placeholder until this dialog is built: it shows nothing.
import type { ReactNode } from "react";
import type { ShareDialogProps } from "./contract";

export const ShareDialog: (props: ShareDialogProps) => ReactNode = () => null;
