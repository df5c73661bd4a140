// The route table: which screen each route name shows, and when a route change must give that
// screen a fresh instance. A name outside the table shows the Dashboard.
//
// Every screen here sits behind sign-in, so each comes from a script of its own: the first
// screen paints without them, and preloadScreens fetches them all right after that paint.
import type { ReactNode } from "react";
import { lazyScreen, ScreenSlot } from "./lazyScreen";
import type { Route, RouteName } from "../nav/routes";

// Keyed by route name; the preload list is the table's own values, so a screen added here is
// fetched after the first paint like the rest.
const lazy = {
  account: lazyScreen(() => import("../screens/account/AccountScreen").then((m) => m.AccountScreen)),
  activity: lazyScreen(() => import("../screens/activity/ActivityScreen").then((m) => m.ActivityScreen)),
  camera: lazyScreen(() => import("../screens/camera/CameraConnectScreen").then((m) => m.CameraConnectScreen)),
  dashboard: lazyScreen(() => import("../screens/dashboard/Dashboard").then((m) => m.Dashboard)),
  events: lazyScreen(() => import("../screens/events").then((m) => m.EventsScreen)),
  event: lazyScreen(() => import("../screens/event/EventScreen").then((m) => m.EventScreen)),
  lightroom: lazyScreen(() => import("../screens/lightroom/LightroomPluginScreen").then((m) => m.LightroomPluginScreen)),
  pro: lazyScreen(() => import("../screens/plans/ProPlansScreen").then((m) => m.ProPlansScreen)),
  settings: lazyScreen(() => import("../screens/settings/SettingsScreen").then((m) => m.SettingsScreen)),
  storage: lazyScreen(() => import("../screens/storage/StorageScreen").then((m) => m.StorageScreen)),
  upload: lazyScreen(() => import("../screens/upload/UploadScreen").then((m) => m.UploadScreen)),
};

/** Fetches every screen's script; settles when all have arrived or failed. */
export const preloadScreens = () => Promise.allSettled(Object.values(lazy).map((screen) => screen.preload()));

export interface ScreenEntry {
  render: (route: Route) => ReactNode;
  /** Routes with different instance keys get different screen instances. */
  instance?: (route: Route) => string;
}

// An absent event id is one more value of its own, never equal to any id.
const byEvent = (route: Route) => (route.eventId === undefined ? "none" : `id:${route.eventId}`);

export const SCREENS: Record<RouteName, ScreenEntry> = {
  dashboard: { render: () => <lazy.dashboard.Screen /> },
  events: { render: () => <lazy.events.Screen /> },
  event: {
    render: (route) => (
      <lazy.event.Screen eventId={route.eventId ?? ""} eventName={route.eventName ?? ""} initialTab={route.tab} />
    ),
    instance: byEvent,
  },
  upload: { render: (route) => <lazy.upload.Screen routeEventId={route.eventId} />, instance: byEvent },
  camera: { render: (route) => <lazy.camera.Screen initialEventId={route.eventId} />, instance: byEvent },
  lightroom: { render: () => <lazy.lightroom.Screen /> },
  activity: { render: () => <lazy.activity.Screen /> },
  storage: { render: () => <lazy.storage.Screen /> },
  pro: { render: () => <lazy.pro.Screen /> },
  settings: { render: () => <lazy.settings.Screen /> },
  account: { render: () => <lazy.account.Screen /> },
};

export function ScreenSwitch({ route }: { route: Route }) {
  const known = Object.hasOwn(SCREENS, route.name);
  const entry = SCREENS[(known ? route.name : "dashboard") as RouteName];
  const instance = entry.instance?.(route) ?? "";
  return <ScreenSlot key={`${route.name}/${instance}`}>{entry.render(route)}</ScreenSlot>;
}
