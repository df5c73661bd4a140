// Reads QR codes back with an independent decoder (jsQR, a development-only dependency), from a
// module grid or from RGBA pixels.
import jsQR from "jsqr";

export interface Decoded {
  text: string;
  bytes: number[];
  version: number;
}

/** Decodes RGBA pixels; null when no code is found. */
export function decodePixels(rgba: Uint8ClampedArray, width: number, height: number): Decoded | null {
  const found = jsQR(rgba, width, height, { inversionAttempts: "dontInvert" });
  return found ? { text: found.data, bytes: found.binaryData, version: found.version } : null;
}

/** Paints a module grid with a four-module light border, `scale` pixels a module, and decodes it. */
export function decodeModules(modules: readonly (readonly boolean[])[], scale = 3): Decoded | null {
  const side = (modules.length + 8) * scale;
  const rgba = new Uint8ClampedArray(side * side * 4).fill(255);
  modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) {
          const at = (((y + 4) * scale + dy) * side + (x + 4) * scale + dx) * 4;
          rgba[at] = rgba[at + 1] = rgba[at + 2] = 0;
        }
      }
    }),
  );
  return decodePixels(rgba, side, side);
}
