// The Events screen and the pieces other screens share with it.
export { CreateEventModal } from "./CreateEventModal";
export type { CreateEventModalProps } from "./CreateEventModal";
export { EventCard, LiveEventCard } from "./EventCard";
export type { EventCardProps } from "./EventCard";
export { EVENT_CATEGORIES } from "./rules";
export { EventsScreen } from "./EventsScreen";
export { useOpenCreated } from "./useOpenCreated";
