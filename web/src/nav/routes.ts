// The in-memory route: its names, the sidebar's items and who sees them, and the titles.
import type { ComponentType } from "react";
import {
  IconCalendar,
  IconCamera,
  IconDatabase,
  IconGear,
  IconGrid,
  IconPlug,
  IconPulse,
  IconStar,
  IconUpload,
  IconUser,
  type IconProps,
} from "../kit";

export const ROUTE_NAMES = [
  "dashboard",
  "events",
  "event",
  "upload",
  "camera",
  "lightroom",
  "activity",
  "storage",
  "pro",
  "settings",
  "account",
] as const;

export type RouteName = (typeof ROUTE_NAMES)[number];

export interface Route {
  /** A name outside ROUTE_NAMES shows the Dashboard. */
  name: string;
  eventId?: string;
  eventName?: string;
  tab?: string;
}

export const HOME_ROUTE: Route = { name: "dashboard" };

export interface NavItem {
  id: RouteName;
  label: string;
  icon: ComponentType<IconProps>;
  photographerOnly?: boolean;
  crewAllowed?: boolean;
  uploaderAllowed?: boolean;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "dashboard", label: "Dashboard", icon: IconGrid },
  { id: "events", label: "Events", icon: IconCalendar },
  { id: "upload", label: "Upload", icon: IconUpload },
  { id: "camera", label: "Camera Connect", icon: IconCamera, photographerOnly: true, crewAllowed: true, uploaderAllowed: true },
  { id: "lightroom", label: "Lightroom", icon: IconPlug, photographerOnly: true, crewAllowed: true },
  { id: "activity", label: "Activity", icon: IconPulse },
  { id: "storage", label: "Storage", icon: IconDatabase },
  { id: "pro", label: "Pro Plans", icon: IconStar, photographerOnly: true },
  { id: "settings", label: "Settings", icon: IconGear },
  { id: "account", label: "Account", icon: IconUser },
];

export interface Viewer {
  isPhotographer: boolean;
  isCrew: boolean;
  /** At least one of the user's events takes uploads. */
  isUploader: boolean;
}

export function navItemVisible(item: NavItem, viewer: Viewer): boolean {
  if (!item.photographerOnly) return true;
  return (
    viewer.isPhotographer || (!!item.crewAllowed && viewer.isCrew) || (!!item.uploaderAllowed && viewer.isUploader)
  );
}

export const sidebarItemFor = (route: Route) => (route.name === "event" ? "events" : route.name);

export function screenTitle(name: string): string {
  const item = NAV_ITEMS.find((i) => i.id === name);
  if (item) return item.label;
  return name.charAt(0).toUpperCase() + name.slice(1);
}

export function initialsOf(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "FK";
  const letters = words.length >= 2 ? [...words[0]][0] + [...words[1]][0] : [...words[0]].slice(0, 2).join("");
  return letters.toUpperCase();
}
