// Starts the interface for a test: the whole shell as the page starts it, or one screen of the
// signed-in layout on its own. Both render inside the page's own providers, and `rerender` keeps
// them (they are the render's wrapper).
import { render } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { AppDataProvider, type AppData } from "../../src/shell/appData";
import { NavProvider } from "../../src/shell/NavProvider";
import { Shell } from "../../src/shell/Shell";
import { ThemeProvider } from "../../src/theme/ThemeProvider";
import { ToastProvider } from "../../src/toast/ToastProvider";

/** What the page puts around the shell. */
function Page({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <ToastProvider>{children}</ToastProvider>
    </ThemeProvider>
  );
}

export const renderShell = () => render(<Shell />, { wrapper: Page });

/** One screen inside what the shell gives it: navigation, and only the shared data a test names. */
export function renderScreen(ui: ReactElement, data: Partial<AppData> = {}) {
  const value = { getGalleryFilters: () => undefined, setGalleryFilters: () => {}, ...data } as AppData;
  const wrapper = ({ children }: { children: ReactNode }) => (
    <Page>
      <NavProvider>
        <AppDataProvider value={value}>{children}</AppDataProvider>
      </NavProvider>
    </Page>
  );
  return render(ui, { wrapper });
}
