// Hands the page's one set of stores to every component. The set itself never changes for the
// life of the page, so the context never redraws anyone: components subscribe to slices.
import { createContext, useContext, type ReactNode } from "react";
import type { Stores } from "./bundle";

const StoresContext = createContext<Stores | null>(null);

export function StoresProvider({ stores, children }: { stores: Stores; children: ReactNode }) {
  return <StoresContext.Provider value={stores}>{children}</StoresContext.Provider>;
}

export function useStores(): Stores {
  const stores = useContext(StoresContext);
  if (!stores) throw new Error("useStores must be used within <StoresProvider>");
  return stores;
}
