// Placeholder until this panel is built: the kit's empty panel with its title.
import { EmptyState } from "../../../kit";
import type { ReactNode } from "react";
import type { EventTabProps } from "./contract";

export const CullView: (props: EventTabProps) => ReactNode = () => <EmptyState title="Review & cull" message="Coming soon." />;
