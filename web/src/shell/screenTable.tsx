// The route table: which screen each route name shows, and when a route change must give that
// screen a fresh instance. A name outside the table shows the Dashboard.
import { Fragment, type ReactNode } from "react";
import { AccountScreen } from "../screens/account/AccountScreen";
import { ActivityScreen } from "../screens/activity/ActivityScreen";
import { CameraConnectScreen } from "../screens/camera/CameraConnectScreen";
import { Dashboard } from "../screens/dashboard/Dashboard";
import { EventsScreen } from "../screens/events";
import { EventScreen } from "../screens/event/EventScreen";
import { LightroomPluginScreen } from "../screens/lightroom/LightroomPluginScreen";
import { ProPlansScreen } from "../screens/plans/ProPlansScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { StorageScreen } from "../screens/storage/StorageScreen";
import { UploadScreen } from "../screens/upload/UploadScreen";
import type { Route, RouteName } from "./routes";

export interface ScreenEntry {
  render: (route: Route) => ReactNode;
  /** Routes with different instance keys get different screen instances. */
  instance?: (route: Route) => string;
}

// An absent event id is one more value of its own, never equal to any id.
const byEvent = (route: Route) => (route.eventId === undefined ? "none" : `id:${route.eventId}`);

export const SCREENS: Record<RouteName, ScreenEntry> = {
  dashboard: { render: () => <Dashboard /> },
  events: { render: () => <EventsScreen /> },
  event: {
    render: (route) => (
      <EventScreen eventId={route.eventId ?? ""} eventName={route.eventName ?? ""} initialTab={route.tab} />
    ),
    instance: byEvent,
  },
  upload: { render: (route) => <UploadScreen routeEventId={route.eventId} />, instance: byEvent },
  camera: { render: (route) => <CameraConnectScreen initialEventId={route.eventId} />, instance: byEvent },
  lightroom: { render: () => <LightroomPluginScreen /> },
  activity: { render: () => <ActivityScreen /> },
  storage: { render: () => <StorageScreen /> },
  pro: { render: () => <ProPlansScreen /> },
  settings: { render: () => <SettingsScreen /> },
  account: { render: () => <AccountScreen /> },
};

export function ScreenSwitch({ route }: { route: Route }) {
  const known = Object.hasOwn(SCREENS, route.name);
  const entry = SCREENS[(known ? route.name : "dashboard") as RouteName];
  const instance = entry.instance?.(route) ?? "";
  return <Fragment key={`${route.name}/${instance}`}>{entry.render(route)}</Fragment>;
}
