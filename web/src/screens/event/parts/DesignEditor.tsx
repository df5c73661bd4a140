// Placeholder until this panel is built: the kit's empty panel with its title.
import { EmptyState } from "../../../kit";
import type { ReactNode } from "react";
import type { DesignEditorProps } from "./contract";

export const DesignEditor: (props: DesignEditorProps) => ReactNode = () => <EmptyState title="Design" message="Coming soon." />;
