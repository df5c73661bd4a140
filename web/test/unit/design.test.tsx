import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { EventDetail } from "../../src/screens/event/parts/contract";
import { DesignEditor } from "../../src/screens/event/parts/DesignEditor";
import { DEFAULT_THEME, hasCustomTheme, previewCaption, storedTheme, themeChanged } from "../../src/screens/design/theme";
import { renderPage, toasts } from "./harness";
import { fake } from "./setup";

describe("gallery theme rules", () => {
  it.each([
    ["absent", undefined, false],
    ["null", null, false],
    ["an empty object", {}, false],
    ["a list", ["noir"], false],
    ["one key", { palette: "noir" }, true],
  ])("a theme that is %s is custom: %s", (_name, theme, custom) => {
    expect(hasCustomTheme(theme)).toBe(custom);
    if (!custom) expect(storedTheme(theme)).toEqual(DEFAULT_THEME);
  });

  it("overlays the stored keys on the defaults, keeping their order and the keys it does not know", () => {
    const banner = { text: "Welcome", sizes: [1, 2] };
    const theme = storedTheme({ font: "serif", banner, palette: "sunset" });
    expect(Object.keys(theme)).toEqual(["font", "banner", "palette", "coverLayout", "gridStyle", "thumbnail", "spacing", "navigation"]);
    expect(theme.banner).toBe(banner);
    expect(theme.palette).toBe("sunset");
    // A palette it cannot draw previews in the default colours.
    expect(previewCaption(theme)).toBe("Light · Serif · Vertical grid");
  });

  it("compares only the seven keys, by exact value", () => {
    const stored = storedTheme({ extra: 1 });
    expect(themeChanged({ ...stored, extra: 2 }, stored)).toBe(false);
    expect(themeChanged({ ...stored, font: "serif" }, stored)).toBe(true);
    expect(themeChanged({ ...stored, font: "Sans" }, stored)).toBe(true);
  });
});

const event = (fields: Partial<EventDetail> = {}): EventDetail => ({ event_id: "ev-1", name: "Harbour wedding", ...fields });
const press = (name: string | RegExp) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
const pressIn = (group: string, name: string) =>
  act(async () => fireEvent.click(within(screen.getByRole("group", { name: group })).getByRole("button", { name })));
const pressed = (group: string) =>
  within(screen.getByRole("group", { name: group }))
    .queryAllByRole("button", { pressed: true })
    .map((b) => b.textContent);

function mount(detail: EventDetail, onSaved = vi.fn()) {
  const editor = (shown: EventDetail) => <DesignEditor eventId="ev-1" event={shown} onSaved={onSaved} />;
  const view = renderPage(editor(detail));
  const rerender = (next: EventDetail) => view.rerender(editor(next));
  return { onSaved, rerender };
}

describe("DesignEditor", () => {
  it("opens a noir theme with the defaults for the other keys, and reset enabled", () => {
    mount(event({ gallery_theme: { palette: "noir" } }));
    expect(pressed("Palette")).toEqual(["Noir"]);
    expect(["Cover layout", "Typography", "Grid", "Thumbnail size", "Spacing", "Navigation"].map((g) => pressed(g)[0])).toEqual([
      "Center",
      "Sans",
      "Vertical",
      "Regular",
      "Regular",
      "Labels",
    ]);
    const reset = screen.getByRole("button", { name: "Reset to default" });
    expect(reset).toHaveProperty("disabled", false);
    expect(reset.title).toBe("Clear the theme → default look");
    expect(screen.getByRole("button", { name: "Saved" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Noir · Sans · Vertical grid")).toBeTruthy();
  });

  it("goes back to Saved when a choice returns to the stored value", async () => {
    mount(event());
    await pressIn("Typography", "Serif");
    expect(screen.getByRole("button", { name: "Save design" })).toHaveProperty("disabled", false);
    await pressIn("Typography", "Sans");
    expect(screen.getByRole("button", { name: "Saved" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Reset to default" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Reset to default" }).title).toBe("Already using the default look");
  });

  it("saves the edited theme with the keys it does not know sent back unchanged and in place", async () => {
    const banner = { text: "Welcome", sizes: [1, 2] };
    fake.reply("set_gallery_theme", { ok: true });
    const { onSaved, rerender } = mount(event({ gallery_theme: { font: "serif", banner, palette: "sunset" } }));
    expect(pressed("Palette")).toEqual([]);
    await pressIn("Thumbnail size", "Large");
    await press("Save design");
    const [call] = fake.callsOf("set_gallery_theme");
    expect(call.eventId).toBe("ev-1");
    expect(JSON.stringify(call.theme)).toBe(
      JSON.stringify({
        font: "serif",
        banner,
        palette: "sunset",
        coverLayout: "center",
        gridStyle: "vertical",
        thumbnail: "large",
        spacing: "regular",
        navigation: "labels",
      }),
    );
    expect(toasts()).toEqual(["Gallery design saved."]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    // The event screen reloads the record: the stored theme now matches.
    rerender(event({ gallery_theme: call.theme as Record<string, unknown> }));
    expect(screen.getByRole("button", { name: "Saved" })).toHaveProperty("disabled", true);
  });

  it("resets to the default look and the reloaded record disables the reset", async () => {
    fake.reply("set_gallery_theme", null);
    const { onSaved, rerender } = mount(event({ gallery_theme: { palette: "forest", coverLayout: "frame" } }));
    await pressIn("Grid", "Horizontal");
    await press("Reset to default");
    expect(fake.callsOf("set_gallery_theme")).toEqual([{ eventId: "ev-1", theme: null }]);
    expect(toasts()).toEqual(["Reset to the default look."]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(pressed("Palette")).toEqual(["Light"]);
    expect(pressed("Grid")).toEqual(["Vertical"]);
    rerender(event({ gallery_theme: undefined }));
    expect(screen.getByRole("button", { name: "Reset to default" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Saved" })).toBeTruthy();
  });

  it.each([
    ['forbidden: {"detail":"not yours"}', "Only a manager can change the gallery design."],
    ['backend 422: {"detail":"theme is too large"}', "theme is too large"],
  ])("a failed save (%s) toasts %j and keeps the edits", async (failure, text) => {
    fake.fail("set_gallery_theme", failure);
    const { onSaved } = mount(event());
    await pressIn("Palette", "Warm");
    await press("Save design");
    expect(toasts()).toEqual([text]);
    expect(onSaved).not.toHaveBeenCalled();
    expect(pressed("Palette")).toEqual(["Warm"]);
    expect(screen.getByRole("button", { name: "Save design" })).toHaveProperty("disabled", false);
  });

  it("disables every choice while a save runs", async () => {
    let finish = () => {};
    fake.handle("set_gallery_theme", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    mount(event());
    await pressIn("Spacing", "Large");
    await press("Save design");
    const buttons = screen.getAllByRole("button");
    expect(buttons.filter((b) => !(b as HTMLButtonElement).disabled)).toEqual([]);
    await act(async () => finish());
    expect(within(screen.getByRole("group", { name: "Spacing" })).getByRole("button", { name: "Large" })).toHaveProperty("disabled", false);
  });

  it("draws each choice in the preview, in the edited palette", async () => {
    mount(event({ name: "" }));
    const page = document.querySelector<HTMLElement>(".gdesign-page")!;
    expect(page.getAttribute("aria-hidden")).toBe("true");
    expect(page.textContent).toContain("Your event");
    expect(page.textContent).toContain("Home · Photos · People");
    await pressIn("Palette", "Forest");
    await pressIn("Typography", "Serif");
    await pressIn("Cover layout", "Minimal");
    await pressIn("Grid", "Horizontal");
    await pressIn("Thumbnail size", "Large");
    await pressIn("Spacing", "Large");
    await pressIn("Navigation", "Icons");
    expect(page.className).toBe("gdesign-page gdesign-font-serif");
    expect(page.style.background).toBe("rgb(234, 241, 234)");
    expect(page.querySelector(".gdesign-cover")!.className).toBe("gdesign-cover gdesign-cover-minimal");
    expect(page.querySelector<HTMLElement>(".gdesign-cover-art")!.style.background).toBe("rgb(78, 122, 86)");
    expect(page.querySelector(".gdesign-cover-nav")!.textContent).toBe("◦ ◦ ◦");
    const mock = page.querySelector(".gdesign-mock")!;
    expect(mock.className).toBe("gdesign-mock gdesign-grid-horizontal gdesign-space-large gdesign-thumb-large");
    const cells = [...mock.children].map((c) => (c as HTMLElement).style.opacity);
    expect(cells).toEqual(["0.55", "0.14", "0.14", "0.55", "0.14", "0.14", "0.55", "0.14", "0.14"]);
    expect(screen.getByText("Forest · Serif · Horizontal grid")).toBeTruthy();
  });
});
