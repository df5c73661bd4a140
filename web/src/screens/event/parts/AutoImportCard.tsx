// The watched-folder card bound to the event the screen shows; the card itself lives with the
// Upload screen, which shows it unbound.
import type { ReactNode } from "react";
import { AutoImportCard as WatchedFolderCard } from "../../upload/AutoImportCard";
import type { AutoImportCardProps } from "./contract";

export const AutoImportCard: (props: AutoImportCardProps) => ReactNode = ({ boundEventId, boundEventName }) => (
  <WatchedFolderCard boundEventId={boundEventId} boundEventName={boundEventName} />
);
