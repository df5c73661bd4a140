// The navigation state of the signed-in layout: one route at a time, in memory only.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { HOME_ROUTE, type Route } from "./routes";

export interface NavValue {
  route: Route;
  navigate: (route: Route) => void;
  goTab: (name: string) => void;
}

const NavContext = createContext<NavValue | null>(null);

export function NavProvider({ children }: { children: ReactNode }) {
  const [route, setRoute] = useState<Route>(HOME_ROUTE);
  const goTab = useCallback((name: string) => setRoute({ name }), []);
  const value = useMemo(() => ({ route, navigate: setRoute, goTab }), [route, goTab]);
  return <NavContext.Provider value={value}>{children}</NavContext.Provider>;
}

export function useNav(): NavValue {
  const value = useContext(NavContext);
  if (!value) throw new Error("useNav must be used within <NavProvider>");
  return value;
}
