// A miniature of the delivery gallery in the edited theme: cover band, caption, navigation and a
// grid of nine cells. Decorative: assistive technology reads the caption below it instead.
import { cx } from "../../kit";
import { paletteOf, previewCaption, shownChoice, type GalleryTheme } from "./theme";

const CELLS = 9;
// Cells 1, 4 and 7 (counted from 1) take the accent colour.
const isAccentCell = (i: number) => i % 3 === 0;

export function GalleryPreview({ theme, eventName }: { theme: GalleryTheme; eventName: string | undefined }) {
  const palette = paletteOf(theme);
  const choice = (key: string) => shownChoice(theme, key);
  return (
    <>
      <div
        className={cx("gdesign-page", `gdesign-font-${choice("font")}`)}
        style={{ background: palette.background, color: palette.ink }}
        aria-hidden="true"
      >
        <div className={cx("gdesign-cover", `gdesign-cover-${choice("coverLayout")}`)}>
          <div className="gdesign-cover-art" style={{ background: palette.accent }} />
          <div className="gdesign-cover-caption">
            <div className="gdesign-cover-title" style={{ color: palette.ink }}>
              {eventName || "Your event"}
            </div>
            <div className="gdesign-cover-nav" style={{ color: palette.accent }}>
              {choice("navigation") === "icons" ? "◦ ◦ ◦" : "Home · Photos · People"}
            </div>
          </div>
        </div>
        <div
          className={cx(
            "gdesign-mock",
            `gdesign-grid-${choice("gridStyle")}`,
            `gdesign-space-${choice("spacing")}`,
            choice("thumbnail") === "large" && "gdesign-thumb-large",
          )}
        >
          {Array.from({ length: CELLS }, (_, i) => (
            <span
              key={i}
              className="gdesign-cell"
              style={
                isAccentCell(i)
                  ? { background: palette.accent, opacity: 0.55 }
                  : { background: palette.ink, opacity: 0.14 }
              }
            />
          ))}
        </div>
      </div>
      <p className="gdesign-caption">{previewCaption(theme)}</p>
    </>
  );
}
