// Starts the interface for a test: the whole shell as the page starts it, or one screen on its
// own. Each renders inside the page's own providers, and `rerender` keeps them (they are the
// render's wrapper).
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { vi } from "vitest";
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

/** Anything the page shows outside the signed-in layout (the sign-in screen, say). */
export const renderPage = (ui: ReactElement) => render(ui, { wrapper: Page });

export const renderShell = () => renderPage(<Shell />);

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

// What most screen tests do: let fake time run, press a button by its name, read the toasts.

export const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
export const press = (name: string | RegExp) => act(() => fireEvent.click(screen.getByRole("button", { name })));
export const toasts = () => [...document.querySelectorAll(".toast-msg")].map((t) => t.textContent);
