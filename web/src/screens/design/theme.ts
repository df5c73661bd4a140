// The look of an event's delivery gallery as the design editor handles it: seven choices with
// their defaults, the seven palettes, and how a stored theme is read and compared.
import type { JsonObject } from "../../api/types";

/** A theme as stored on the service: the seven keys below, and any others carried along. */
export type GalleryTheme = JsonObject;

export interface ThemeOption {
  value: string;
  label: string;
}

export interface ThemeGroup {
  key: string;
  label: string;
  options: ThemeOption[];
}

// Every choice's stored value is its label in lower case.
const group = (key: string, label: string, labels: string[]): ThemeGroup => ({
  key,
  label,
  options: labels.map((l) => ({ value: l.toLowerCase(), label: l })),
});

/** The six choices shown as segmented groups, in the order shown; the palette comes after them. */
export const THEME_GROUPS: ThemeGroup[] = [
  group("coverLayout", "Cover layout", ["Center", "Left", "Minimal", "Frame"]),
  group("font", "Typography", ["Sans", "Serif"]),
  group("gridStyle", "Grid", ["Vertical", "Horizontal"]),
  group("thumbnail", "Thumbnail size", ["Regular", "Large"]),
  group("spacing", "Spacing", ["Regular", "Large"]),
  group("navigation", "Navigation", ["Labels", "Icons"]),
];

export interface Palette {
  key: string;
  label: string;
  background: string;
  ink: string;
  accent: string;
}

export const PALETTES: Palette[] = [
  { key: "light", label: "Light", background: "#ffffff", ink: "#1a1a1a", accent: "#8a8a8a" },
  { key: "charcoal", label: "Charcoal", background: "#2b2b2b", ink: "#f0f0f0", accent: "#9aa6a2" },
  { key: "warm", label: "Warm", background: "#f6efe7", ink: "#4a3728", accent: "#c08457" },
  { key: "cool", label: "Cool", background: "#eef2f6", ink: "#23303a", accent: "#5b7c99" },
  { key: "sand", label: "Sand", background: "#efe7d6", ink: "#3d3423", accent: "#b8975a" },
  { key: "forest", label: "Forest", background: "#eaf1ea", ink: "#122a1e", accent: "#4e7a56" },
  { key: "noir", label: "Noir", background: "#0e0e0e", ink: "#f2f2f2", accent: "#b0b0b0" },
];

export const DEFAULT_THEME: Readonly<Record<string, string>> = {
  coverLayout: "center",
  font: "sans",
  gridStyle: "vertical",
  thumbnail: "regular",
  spacing: "regular",
  navigation: "labels",
  palette: "light",
};

const THEME_KEYS = Object.keys(DEFAULT_THEME);

const isObject = (v: unknown): v is JsonObject => typeof v === "object" && v !== null && !Array.isArray(v);

/** True when the event carries a theme of its own: an object with at least one key. */
export const hasCustomTheme = (galleryTheme: unknown): boolean =>
  isObject(galleryTheme) && Object.keys(galleryTheme).length > 0;

/**
 * The default theme overlaid with every key the event stores. The stored keys keep their order
 * and their values, those the editor does not know included, so saving sends them back as they
 * were; the defaults fill in what is missing.
 */
export function storedTheme(galleryTheme: unknown): GalleryTheme {
  const theme: GalleryTheme = isObject(galleryTheme) ? { ...galleryTheme } : {};
  for (const key of THEME_KEYS) if (!(key in theme)) theme[key] = DEFAULT_THEME[key];
  return theme;
}

/** True when any of the seven keys differs between the two themes. */
export const themeChanged = (edited: GalleryTheme, stored: GalleryTheme): boolean =>
  THEME_KEYS.some((key) => edited[key] !== stored[key]);

/**
 * The value of a key as the preview draws it: a value the editor offers, else the default (a
 * value it does not offer has no look of its own here).
 */
export function shownChoice(theme: GalleryTheme, key: string): string {
  const value = theme[key];
  const offered =
    key === "palette"
      ? PALETTES.some((p) => p.key === value)
      : THEME_GROUPS.find((g) => g.key === key)?.options.some((o) => o.value === value);
  return offered ? (value as string) : DEFAULT_THEME[key];
}

export const paletteOf = (theme: GalleryTheme): Palette =>
  PALETTES.find((p) => p.key === shownChoice(theme, "palette")) ?? PALETTES[0];

/** "{palette} · {Sans or Serif} · {Vertical or Horizontal} grid" under the preview. */
export function previewCaption(theme: GalleryTheme): string {
  const font = shownChoice(theme, "font") === "serif" ? "Serif" : "Sans";
  const grid = shownChoice(theme, "gridStyle") === "horizontal" ? "Horizontal" : "Vertical";
  return `${paletteOf(theme).label} · ${font} · ${grid} grid`;
}
