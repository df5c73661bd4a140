// The route table: which screen each route name shows, and when a route change must give that
// screen a fresh instance. A name outside the table shows the Dashboard.
//
// Every screen here sits behind sign-in, so each comes from a script of its own: the first
// screen paints without them, and preloadScreens fetches them all right after that paint.
import type { ReactNode } from "react";
import { lazyScreen, ScreenSlot } from "./lazyScreen";
import type { Route, RouteName } from "./routes";

const AccountScreen = lazyScreen(() => import("../screens/account/AccountScreen").then((m) => m.AccountScreen));
const ActivityScreen = lazyScreen(() => import("../screens/activity/ActivityScreen").then((m) => m.ActivityScreen));
const CameraConnectScreen = lazyScreen(() =>
  import("../screens/camera/CameraConnectScreen").then((m) => m.CameraConnectScreen),
);
const Dashboard = lazyScreen(() => import("../screens/dashboard/Dashboard").then((m) => m.Dashboard));
const EventsScreen = lazyScreen(() => import("../screens/events").then((m) => m.EventsScreen));
const EventScreen = lazyScreen(() => import("../screens/event/EventScreen").then((m) => m.EventScreen));
const LightroomPluginScreen = lazyScreen(() =>
  import("../screens/lightroom/LightroomPluginScreen").then((m) => m.LightroomPluginScreen),
);
const ProPlansScreen = lazyScreen(() => import("../screens/plans/ProPlansScreen").then((m) => m.ProPlansScreen));
const SettingsScreen = lazyScreen(() => import("../screens/settings/SettingsScreen").then((m) => m.SettingsScreen));
const StorageScreen = lazyScreen(() => import("../screens/storage/StorageScreen").then((m) => m.StorageScreen));
const UploadScreen = lazyScreen(() => import("../screens/upload/UploadScreen").then((m) => m.UploadScreen));

const EVERY_SCREEN = [
  AccountScreen, ActivityScreen, CameraConnectScreen, Dashboard, EventsScreen, EventScreen,
  LightroomPluginScreen, ProPlansScreen, SettingsScreen, StorageScreen, UploadScreen,
];

/** Fetches every screen's script; settles when all have arrived or failed. */
export const preloadScreens = () => Promise.allSettled(EVERY_SCREEN.map((screen) => screen.preload()));

export interface ScreenEntry {
  render: (route: Route) => ReactNode;
  /** Routes with different instance keys get different screen instances. */
  instance?: (route: Route) => string;
}

// An absent event id is one more value of its own, never equal to any id.
const byEvent = (route: Route) => (route.eventId === undefined ? "none" : `id:${route.eventId}`);

export const SCREENS: Record<RouteName, ScreenEntry> = {
  dashboard: { render: () => <Dashboard.Screen /> },
  events: { render: () => <EventsScreen.Screen /> },
  event: {
    render: (route) => (
      <EventScreen.Screen eventId={route.eventId ?? ""} eventName={route.eventName ?? ""} initialTab={route.tab} />
    ),
    instance: byEvent,
  },
  upload: { render: (route) => <UploadScreen.Screen routeEventId={route.eventId} />, instance: byEvent },
  camera: { render: (route) => <CameraConnectScreen.Screen initialEventId={route.eventId} />, instance: byEvent },
  lightroom: { render: () => <LightroomPluginScreen.Screen /> },
  activity: { render: () => <ActivityScreen.Screen /> },
  storage: { render: () => <StorageScreen.Screen /> },
  pro: { render: () => <ProPlansScreen.Screen /> },
  settings: { render: () => <SettingsScreen.Screen /> },
  account: { render: () => <AccountScreen.Screen /> },
};

export function ScreenSwitch({ route }: { route: Route }) {
  const known = Object.hasOwn(SCREENS, route.name);
  const entry = SCREENS[(known ? route.name : "dashboard") as RouteName];
  const instance = entry.instance?.(route) ?? "";
  return <ScreenSlot key={`${route.name}/${instance}`}>{entry.render(route)}</ScreenSlot>;
}
