// Placeholder until the watched-folder card is built: it shows nothing.
import type { ReactNode } from "react";
import type { AutoImportCardProps } from "./contract";

export const AutoImportCard: (props: AutoImportCardProps) => ReactNode = () => null;
