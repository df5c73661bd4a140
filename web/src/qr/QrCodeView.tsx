// A QR code drawn as one SVG path of unit squares, with the light quiet zone around it.
import { useMemo } from "react";
import { cx } from "../kit/cx";
import { QrSymbol } from "./QrSymbol";

/** Light modules on every side of the symbol. */
export const QR_QUIET_ZONE = 4;
export const QR_LABEL = "QR code linking to this event";
export const QR_UNAVAILABLE = "QR unavailable";

// The last text encoded and its grid: a dialog that closes and opens again on the same link
// draws it without encoding it again.
let last: { value: string; modules: boolean[][] | null } | null = null;

/** The module grid of a text, or null when it cannot be encoded. */
export function qrModules(value: string): boolean[][] | null {
  if (last?.value !== value) {
    let modules: boolean[][] | null;
    try {
      modules = QrSymbol.encodeText(value).getModules();
    } catch {
      modules = null;
    }
    last = { value, modules };
  }
  return last.modules;
}

/** The path of the dark modules: one unit square each, shifted by the quiet zone. */
export function qrPath(modules: readonly (readonly boolean[])[]): string {
  const parts: string[] = [];
  modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) parts.push(`M${x + QR_QUIET_ZONE} ${y + QR_QUIET_ZONE}h1v1h-1z`);
    }),
  );
  return parts.join("");
}

export interface QrCodeViewProps {
  value: string;
  size?: number;
  className?: string;
}

export function QrCodeView({ value, size = 184, className }: QrCodeViewProps) {
  const drawing = useMemo(() => {
    const modules = qrModules(value);
    const path = modules ? qrPath(modules) : "";
    return path && modules ? { path, extent: modules.length + 2 * QR_QUIET_ZONE } : null;
  }, [value]);

  if (!drawing) {
    return (
      <div className={cx("qr", "qr-fallback", className)} style={{ width: size, height: size }}>
        {QR_UNAVAILABLE}
      </div>
    );
  }
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox={`0 0 ${drawing.extent} ${drawing.extent}`}
      role="img"
      aria-label={QR_LABEL}
      shapeRendering="crispEdges"
    >
      <rect width={drawing.extent} height={drawing.extent} fill="#ffffff" />
      <path d={drawing.path} fill="#0a0a0a" />
    </svg>
  );
}
