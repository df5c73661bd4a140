// Placeholder until this panel is built: the kit's empty panel with its title.
import { EmptyState } from "../../../kit";
import type { ReactNode } from "react";
import type { MediaTabProps } from "./contract";

export const MediaTab: (props: MediaTabProps) => ReactNode = () => <EmptyState title="Media" message="Coming soon." />;
