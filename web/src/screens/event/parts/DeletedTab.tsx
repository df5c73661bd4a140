// Placeholder until this panel is built: the kit's empty panel with its title.
import { EmptyState } from "../../../kit";
import type { ReactNode } from "react";
import type { EventTabProps } from "./contract";

export const DeletedTab: (props: EventTabProps) => ReactNode = () => <EmptyState title="Deleted" message="Coming soon." />;
