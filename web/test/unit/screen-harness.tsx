// The providers a screen of the signed-in layout needs, with only the shared data a test names.
import type { ReactNode } from "react";
import { AppDataProvider, type AppData } from "../../src/shell/appData";
import { NavProvider } from "../../src/shell/NavProvider";
import { ToastProvider } from "../../src/toast/ToastProvider";

export function withProviders(children: ReactNode, data: Partial<AppData> = {}) {
  const value = { getGalleryFilters: () => undefined, setGalleryFilters: () => {}, ...data } as AppData;
  return (
    <ToastProvider>
      <NavProvider>
        <AppDataProvider value={value}>{children}</AppDataProvider>
      </NavProvider>
    </ToastProvider>
  );
}
