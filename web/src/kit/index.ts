// The component kit as screens import it.
export { Button } from "./Button";
export type { ButtonProps, ButtonSize, ButtonVariant } from "./Button";
export { Card, Chip, StatCard } from "./Card";
export type { CardProps, ChipProps, ChipTone, StatCardProps } from "./Card";
export { Field, Input, Select, TextArea } from "./form";
export type { FieldProps } from "./form";
export * from "./icons";
export { FOCUSABLE_SELECTOR, Modal } from "./Modal";
export type { ModalProps } from "./Modal";
export { useAnyModalOpen } from "./modalCount";
export { Spinner } from "./Spinner";
export { EmptyState, ErrorState, loaderPanel, LoadingState, Skeleton, UnavailableState } from "./states";
export type {
  EmptyStateProps,
  ErrorStateProps,
  LoaderPanels,
  LoadStatus,
  SkeletonProps,
  UnavailableStateProps,
} from "./states";
export { Tabs } from "./Tabs";
export type { TabEntry, TabsProps } from "./Tabs";
export { Toggle } from "./Toggle";
export type { ToggleProps } from "./Toggle";
export { cx } from "./cx";
