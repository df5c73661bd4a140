import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_PREFS, getPref, loadPrefs, PREFS_KEY, setPref } from "../../src/prefs/prefs";
import { LEGACY_THEME_KEY, readThemeMode, THEME_MODE_KEY } from "../../src/theme/theme";
import { ThemeProvider, useTheme } from "../../src/theme/ThemeProvider";
import { ToastProvider, useToast } from "../../src/toast/ToastProvider";
import { installMatchMedia, mediaListenerCount, setSystemDark } from "./media";

describe("preferences", () => {
  it.each([
    ["nothing stored", null, DEFAULT_PREFS],
    ["text that is not JSON", "{oops", DEFAULT_PREFS],
    ["a JSON array", "[1]", DEFAULT_PREFS],
    ["one field", '{"eventsQuery":"wed"}', { ...DEFAULT_PREFS, eventsQuery: "wed" }],
    [
      "fields outside the table and of other types",
      '{"confirmDelete":"no","legacy":1}',
      { ...DEFAULT_PREFS, confirmDelete: "no", legacy: 1 },
    ],
  ])("%s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(PREFS_KEY, stored);
    expect(loadPrefs()).toEqual(expected);
  });

  it("writes one field, keeps the others, and skips a write that changes nothing", () => {
    localStorage.setItem(PREFS_KEY, JSON.stringify({ actingPhotographerId: "p1", other: true }));
    setPref("dragHintSeen", true);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toEqual({ ...DEFAULT_PREFS, actingPhotographerId: "p1", other: true, dragHintSeen: true });

    const setItem = vi.spyOn(Storage.prototype, "setItem");
    setPref("dragHintSeen", true);
    expect(setItem).not.toHaveBeenCalled();
    expect(getPref("confirmDelete")).toBe(true);
  });

  it("survives storage that refuses to work", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(loadPrefs()).toEqual(DEFAULT_PREFS);
    expect(() => setPref("eventsQuery", "x")).not.toThrow();
    expect(readThemeMode()).toBe("system");
  });
});

const withTheme = ({ children }: { children: ReactNode }) => <ThemeProvider>{children}</ThemeProvider>;
const rootTheme = () => document.documentElement.getAttribute("data-theme");

describe("appearance", () => {
  it.each([
    [{}, "system"],
    [{ [THEME_MODE_KEY]: "dark" }, "dark"],
    [{ [THEME_MODE_KEY]: "neon" }, "system"],
    [{ [LEGACY_THEME_KEY]: "dark" }, "dark"],
    [{ [LEGACY_THEME_KEY]: "system" }, "system"],
    [{ [THEME_MODE_KEY]: "light", [LEGACY_THEME_KEY]: "dark" }, "light"],
  ])("stored %o starts in mode %s", (stored, mode) => {
    Object.entries(stored).forEach(([k, v]) => localStorage.setItem(k, v));
    expect(readThemeMode()).toBe(mode);
  });

  it("starts from the older key without touching it, and writes only the new one", () => {
    localStorage.setItem(LEGACY_THEME_KEY, "dark");
    const { result } = renderHook(() => useTheme(), { wrapper: withTheme });
    expect(result.current).toMatchObject({ mode: "dark", theme: "dark" });
    expect(rootTheme()).toBe("dark");
    act(() => result.current.setMode("light"));
    expect(localStorage.getItem(THEME_MODE_KEY)).toBe("light");
    expect(localStorage.getItem(LEGACY_THEME_KEY)).toBe("dark");
    expect(rootTheme()).toBe("light");
  });

  it("follows the system while in system mode, and a toggle fixes the opposite", () => {
    installMatchMedia(false);
    const { result } = renderHook(() => useTheme(), { wrapper: withTheme });
    expect(rootTheme()).toBe("light");
    act(() => setSystemDark(true));
    expect(result.current.theme).toBe("dark");
    expect(rootTheme()).toBe("dark");

    act(() => result.current.toggle());
    expect(result.current).toMatchObject({ mode: "light", theme: "light" });
    expect(mediaListenerCount()).toBe(0);
    act(() => setSystemDark(false));
    act(() => setSystemDark(true));
    expect(rootTheme()).toBe("light");
  });

  it("refuses to be used outside its providers", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useTheme())).toThrow("useTheme must be used within <ThemeProvider>");
    expect(() => renderHook(() => useToast())).toThrow("useToast must be used within <ToastProvider>");
  });
});

describe("toasts", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function Notifier({ onReady }: { onReady: (n: ReturnType<typeof useToast>["notify"]) => void }) {
    onReady(useToast().notify);
    return null;
  }

  function setup() {
    let notify!: ReturnType<typeof useToast>["notify"];
    render(
      <ToastProvider>
        <Notifier onReady={(n) => (notify = n)} />
      </ToastProvider>,
    );
    return (kind: "success" | "error" | "info", message: string) => act(() => notify(kind, message));
  }

  const messages = () => [...document.querySelectorAll(".toast-msg")].map((e) => e.textContent);

  it("keeps the last four, newest last", () => {
    const notify = setup();
    ["one", "two", "three", "four", "five"].forEach((m) => notify("info", m));
    expect(messages()).toEqual(["two", "three", "four", "five"]);
    expect(screen.getByRole("status")).toHaveProperty("className", "toast-wrap");
  });

  it("shows an error for 6 s, other kinds for 4 s, and closes on Dismiss", () => {
    vi.useFakeTimers();
    const notify = setup();
    notify("error", "Upload failed: disk full");
    notify("success", "Saved");
    notify("info", "Nothing to do");
    expect(document.querySelector(".toast-error")).not.toBeNull();
    act(() => vi.advanceTimersByTime(3999));
    expect(messages()).toHaveLength(3);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual(["Upload failed: disk full"]);
    act(() => vi.advanceTimersByTime(1999));
    expect(messages()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()).toEqual([]);

    notify("success", "Again");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(messages()).toEqual([]);
  });
});
