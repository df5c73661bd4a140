// The appearance provider: holds the mode, follows the system while the mode is "system", and
// marks the page root with the resolved theme that the stylesheet keys its colours on.
import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { readThemeMode, systemTheme, watchSystemTheme, writeThemeMode, type ResolvedTheme, type ThemeMode } from "./theme";

export interface ThemeContextValue {
  theme: ResolvedTheme;
  mode: ThemeMode;
  setMode: (mode: ThemeMode) => void;
  toggle: () => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(readThemeMode);
  // The system's scheme is followed only while the mode is "system".
  const subscribe = useCallback(
    (onChange: () => void) => (mode === "system" ? watchSystemTheme(onChange) : () => {}),
    [mode],
  );
  const systemResolved = useSyncExternalStore(subscribe, systemTheme, (): ResolvedTheme => "light");
  const theme: ResolvedTheme = mode === "system" ? systemResolved : mode;

  // Before paint, so a chosen theme never flashes the system's one first.
  useLayoutEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  const setMode = useCallback((next: ThemeMode) => {
    setModeState(next);
    writeThemeMode(next);
  }, []);
  const toggle = useCallback(() => setMode(theme === "dark" ? "light" : "dark"), [setMode, theme]);

  const value = useMemo(() => ({ theme, mode, setMode, toggle }), [theme, mode, setMode, toggle]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within <ThemeProvider>");
  return value;
}
