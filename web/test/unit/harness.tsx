// Starts the interface for a test: the whole shell as the page starts it, or one screen on its
// own. Each renders inside the page's own providers, and `rerender` keeps them (they are the
// render's wrapper).
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { beforeAll, vi } from "vitest";
import { NavProvider } from "../../src/nav/NavProvider";
import { preloadScreens } from "../../src/shell/screenTable";
import { Shell } from "../../src/shell/Shell";
import { createStores, type StoreSeed, type Stores } from "../../src/stores/bundle";
import { StoresProvider } from "../../src/stores/context";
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

// The screens behind sign-in are scripts of their own that the page fetches right after its first
// paint; the shell's tests start with them fetched, as the page is a moment after start.
beforeAll(() => preloadScreens());

export const renderShell = () => renderPage(<Shell />);

/**
 * One screen inside what the shell gives it: navigation, and stores holding only the values a
 * test names (or stores the test made). The stores come back for the test to change and read.
 */
export function renderScreen(ui: ReactElement, seed: StoreSeed = {}, stores: Stores = createStores(seed)) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <Page>
      <NavProvider>
        <StoresProvider stores={stores}>{children}</StoresProvider>
      </NavProvider>
    </Page>
  );
  return { ...render(ui, { wrapper }), stores };
}

// What most screen tests do: let fake time run, press a button by its name, read the toasts.

export const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
/**
 * A page event and the updates that the answers to what it started make. An awaited act() of a
 * plain callback closes as the callback returns, so answers arriving before the await resumes
 * would update the page outside it.
 */
export const fire = (event: () => unknown) =>
  act(async () => {
    event();
  });
export const press = (name: string | RegExp) => fire(() => fireEvent.click(screen.getByRole("button", { name })));
export const toasts = () => [...document.querySelectorAll(".toast-msg")].map((t) => t.textContent);
