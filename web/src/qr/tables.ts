// Sizes of a QR symbol at error-correction level M, the only level this encoder writes.

export const MIN_VERSION = 1;
export const MAX_VERSION = 40;

// Error-correction codewords per block and number of blocks, level M, versions 1 to 40
// (index 0 unused). These are the level M columns of the standard's error-correction table.
const ECC_PER_BLOCK = [
  -1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28,
  28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,
];
const BLOCKS = [
  -1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28, 29,
  31, 33, 35, 37, 38, 40, 43, 45, 47, 49,
];

export const eccPerBlock = (version: number): number => ECC_PER_BLOCK[version];
export const blockCount = (version: number): number => BLOCKS[version];

/** Modules per side. */
export const sizeOf = (version: number): number => 4 * version + 17;

/** Modules left for data and error correction once every function pattern is drawn. */
export function rawDataModules(version: number): number {
  let raw = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const a = Math.floor(version / 7) + 2;
    raw -= (25 * a - 10) * a - 55;
    if (version >= 7) raw -= 36;
  }
  return raw;
}

/** Codewords of the whole symbol, data and error correction together. */
export const totalCodewords = (version: number): number => Math.floor(rawDataModules(version) / 8);

/** Codewords that carry data at level M. */
export const dataCodewords = (version: number): number =>
  totalCodewords(version) - eccPerBlock(version) * blockCount(version);

/** Width of the byte-mode character-count field. */
export const countBits = (version: number): number => (version <= 9 ? 8 : 16);

/** The smallest version whose data codewords hold `byteCount` bytes in byte mode, or null. */
export function versionFor(byteCount: number): number | null {
  for (let v = MIN_VERSION; v <= MAX_VERSION; v++) {
    if (4 + countBits(v) + 8 * byteCount <= 8 * dataCodewords(v)) return v;
  }
  return null;
}
