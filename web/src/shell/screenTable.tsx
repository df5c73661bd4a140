// The route table: which screen each route name shows, and when a route change must give that
// screen a fresh instance. A name outside the table shows the Dashboard.
import { Fragment, type ReactNode } from "react";
import { Dashboard } from "../screens/dashboard/Dashboard";
import { EventScreen } from "../screens/event/EventScreen";
import { EventsScreen } from "../screens/events";
import { UploadScreen } from "../screens/upload/UploadScreen";
import { PendingScreen } from "./PendingScreen";
import { screenTitle, type Route, type RouteName } from "./routes";

export interface ScreenEntry {
  render: (route: Route) => ReactNode;
  /** Routes with different instance keys get different screen instances. */
  instance?: (route: Route) => string;
}

const pending = (name: RouteName): ScreenEntry => ({ render: () => <PendingScreen title={screenTitle(name)} /> });
// An absent event id is one more value of its own, never equal to any id.
const byEvent = (route: Route) => (route.eventId === undefined ? "none" : `id:${route.eventId}`);

export const SCREENS: Record<RouteName, ScreenEntry> = {
  dashboard: { render: () => <Dashboard /> },
  events: { render: () => <EventsScreen /> },
  event: {
    render: (route) => <EventScreen eventId={route.eventId ?? ""} eventName={route.eventName ?? ""} />,
    instance: byEvent,
  },
  upload: { render: (route) => <UploadScreen routeEventId={route.eventId} />, instance: byEvent },
  camera: { ...pending("camera"), instance: byEvent },
  lightroom: pending("lightroom"),
  activity: pending("activity"),
  storage: pending("storage"),
  pro: pending("pro"),
  settings: pending("settings"),
  account: pending("account"),
};

export function ScreenSwitch({ route }: { route: Route }) {
  const known = Object.hasOwn(SCREENS, route.name);
  const entry = SCREENS[(known ? route.name : "dashboard") as RouteName];
  const instance = entry.instance?.(route) ?? "";
  return <Fragment key={`${route.name}/${instance}`}>{entry.render(route)}</Fragment>;
}
