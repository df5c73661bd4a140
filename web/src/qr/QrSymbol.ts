// Our QR Code encoder, in the reduced form the interface needs: byte mode, error-correction
// level M, versions 1 to 40, the mask chosen by penalty score. It follows ISO/IEC 18004.
import { getPenaltyScore, lowestPenaltyMask } from "./penalty";
import { generatorPolynomial, remainder } from "./reedSolomon";
import { blockCount, countBits, dataCodewords, eccPerBlock, sizeOf, totalCodewords, versionFor } from "./tables";

export const QR_TOO_LONG = "QR data too long to encode";

// Level M's two bits in the format information.
const LEVEL_M_BITS = 0b00;
const BYTE_MODE = 0b0100;
const PAD_BYTES = [0xec, 0x11];

const bit = (value: number, i: number): boolean => ((value >>> i) & 1) !== 0;

// The condition under which mask `mask` flips the module at row i, column j.
const MASKS: ((i: number, j: number) => boolean)[] = [
  (i, j) => (i + j) % 2 === 0,
  (i) => i % 2 === 0,
  (_i, j) => j % 3 === 0,
  (i, j) => (i + j) % 3 === 0,
  (i, j) => (Math.floor(i / 2) + Math.floor(j / 3)) % 2 === 0,
  (i, j) => ((i * j) % 2) + ((i * j) % 3) === 0,
  (i, j) => (((i * j) % 2) + ((i * j) % 3)) % 2 === 0,
  (i, j) => (((i + j) % 2) + ((i * j) % 3)) % 2 === 0,
];

/** The data codewords of version `version` for these bytes: header, bytes, terminator, padding. */
export function dataCodewordsFor(bytes: Uint8Array, version: number): Uint8Array {
  const capacity = dataCodewords(version);
  const out = new Uint8Array(capacity);
  let length = 0; // in bits
  const put = (value: number, width: number) => {
    for (let i = width - 1; i >= 0; i--, length++) {
      if (bit(value, i)) out[length >>> 3] |= 0x80 >>> (length & 7);
    }
  };
  put(BYTE_MODE, 4);
  put(bytes.length, countBits(version));
  for (const b of bytes) put(b, 8);
  // Terminator of up to four zero bits, then zero bits to the byte boundary: `out` is zeroed.
  length = Math.ceil(Math.min(length + 4, capacity * 8) / 8) * 8;
  for (let i = length / 8, p = 0; i < capacity; i++, p ^= 1) out[i] = PAD_BYTES[p];
  return out;
}

/** The final codeword sequence: the data split into blocks, each with its error correction, interleaved. */
export function addEccAndInterleave(data: Uint8Array, version: number): Uint8Array {
  const blocks = blockCount(version);
  const ecc = eccPerBlock(version);
  const total = totalCodewords(version);
  const shortBlocks = blocks - (total % blocks);
  const shortLength = Math.floor(total / blocks) - ecc; // data codewords of a short block
  const generator = generatorPolynomial(ecc);

  const parts: { data: Uint8Array; ecc: Uint8Array }[] = [];
  for (let b = 0, at = 0; b < blocks; b++) {
    const length = shortLength + (b < shortBlocks ? 0 : 1);
    const slice = data.subarray(at, at + length);
    at += length;
    parts.push({ data: slice, ecc: remainder(slice, generator) });
  }
  const out = new Uint8Array(total);
  let n = 0;
  // Position by position across the blocks; short blocks have no codeword at the last data position.
  for (let i = 0; i <= shortLength; i++) {
    for (const part of parts) if (i < part.data.length) out[n++] = part.data[i];
  }
  for (let i = 0; i < ecc; i++) for (const part of parts) out[n++] = part.ecc[i];
  return out;
}

/** Centres of the alignment patterns along one axis, ascending; none for version 1. */
export function getAlignmentPatternPositions(version: number): number[] {
  if (version === 1) return [];
  const size = sizeOf(version);
  const count = Math.floor(version / 7) + 2;
  const step = version === 32 ? 26 : Math.ceil((size - 13) / (2 * count - 2)) * 2;
  const positions = [6];
  for (let k = count - 2; k >= 0; k--) positions.push(size - 7 - k * step);
  return positions;
}

export class QrSymbol {
  readonly version: number;
  readonly size: number;
  /** Row by row; true = dark. */
  readonly modules: boolean[][];
  /** True where the module belongs to a function pattern. */
  readonly isFunction: boolean[][];
  /** The mask in use, 0 to 7. */
  readonly mask: number;

  /** Encodes the text's UTF-8 form; throws QR_TOO_LONG when it does not fit version 40. */
  static encodeText(text: string): QrSymbol {
    return QrSymbol.encodeBytes(new TextEncoder().encode(text));
  }

  /** Encodes bytes in the smallest version that holds them; `mask` forces a mask (tests compare masks). */
  static encodeBytes(bytes: Uint8Array, mask?: number): QrSymbol {
    const version = versionFor(bytes.length);
    if (version === null) throw new Error(QR_TOO_LONG);
    return new QrSymbol(version, addEccAndInterleave(dataCodewordsFor(bytes, version), version), mask);
  }

  private constructor(version: number, codewords: Uint8Array, forcedMask?: number) {
    this.version = version;
    this.size = sizeOf(version);
    const grid = () => Array.from({ length: this.size }, () => new Array<boolean>(this.size).fill(false));
    this.modules = grid();
    this.isFunction = grid();
    this.drawFunctionPatterns();
    this.drawCodewords(codewords);
    this.mask =
      forcedMask ??
      lowestPenaltyMask((mask) => {
        this.applyMask(mask);
        this.drawFormatBits(mask);
        const score = getPenaltyScore(this.modules);
        this.applyMask(mask); // flipping twice undoes it
        return score;
      });
    this.applyMask(this.mask);
    this.drawFormatBits(this.mask);
  }

  getModules(): boolean[][] {
    return this.modules;
  }

  /** Sets the module at column x, row y and marks it as part of a function pattern. */
  setFunction(x: number, y: number, dark: boolean): void {
    this.modules[y][x] = dark;
    this.isFunction[y][x] = true;
  }

  private drawFunctionPatterns(): void {
    const size = this.size;
    for (let i = 0; i < size; i++) {
      this.setFunction(6, i, i % 2 === 0);
      this.setFunction(i, 6, i % 2 === 0);
    }
    this.drawFinder(3, 3);
    this.drawFinder(size - 4, 3);
    this.drawFinder(3, size - 4);
    const positions = getAlignmentPatternPositions(this.version);
    const last = positions.length - 1;
    positions.forEach((y, i) =>
      positions.forEach((x, j) => {
        // The three corners that hold finder patterns have none.
        const onFinder = (i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0);
        if (!onFinder) this.drawAlignment(x, y);
      }),
    );
    this.drawFormatBits(0); // reserves the format areas until the mask is known
    this.drawVersion();
  }

  /** The 9 × 9 square around the centre, clipped: the finder with its light separator. */
  private drawFinder(cx: number, cy: number): void {
    for (let dy = -4; dy <= 4; dy++) {
      for (let dx = -4; dx <= 4; dx++) {
        const x = cx + dx;
        const y = cy + dy;
        if (x < 0 || y < 0 || x >= this.size || y >= this.size) continue;
        const distance = Math.max(Math.abs(dx), Math.abs(dy));
        this.setFunction(x, y, distance !== 2 && distance !== 4);
      }
    }
  }

  private drawAlignment(cx: number, cy: number): void {
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) this.setFunction(cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    }
  }

  /** Level and mask with their BCH check bits, in both places the standard gives, plus the dark module. */
  private drawFormatBits(mask: number): void {
    const data = (LEVEL_M_BITS << 3) | mask;
    let rem = data;
    for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    const bits = ((data << 10) | rem) ^ 0x5412;
    const size = this.size;

    // Around the top-left finder.
    for (let i = 0; i <= 5; i++) this.setFunction(8, i, bit(bits, i));
    this.setFunction(8, 7, bit(bits, 6));
    this.setFunction(8, 8, bit(bits, 7));
    this.setFunction(7, 8, bit(bits, 8));
    for (let i = 9; i < 15; i++) this.setFunction(14 - i, 8, bit(bits, i));

    // Split between the top-right and bottom-left finders.
    for (let i = 0; i < 8; i++) this.setFunction(size - 1 - i, 8, bit(bits, i));
    for (let i = 8; i < 15; i++) this.setFunction(8, size - 15 + i, bit(bits, i));
    this.setFunction(8, size - 8, true);
  }

  /** Version number with its check bits, beside the top-right and bottom-left finders (7 and up). */
  private drawVersion(): void {
    if (this.version < 7) return;
    let rem = this.version;
    for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
    const bits = (this.version << 12) | rem;
    for (let k = 0; k < 18; k++) {
      const a = this.size - 11 + (k % 3);
      const b = Math.floor(k / 3);
      this.setFunction(a, b, bit(bits, k));
      this.setFunction(b, a, bit(bits, k));
    }
  }

  /** The zigzag placement: column pairs from the right, alternately up and down, past column 6. */
  private drawCodewords(codewords: Uint8Array): void {
    const size = this.size;
    const bits = codewords.length * 8;
    let i = 0;
    for (let right = size - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      const upward = ((right + 1) & 2) === 0;
      for (let step = 0; step < size; step++) {
        const y = upward ? size - 1 - step : step;
        for (let x = right; x >= right - 1; x--) {
          if (this.isFunction[y][x] || i >= bits) continue;
          this.modules[y][x] = bit(codewords[i >>> 3], 7 - (i & 7));
          i++;
        }
      }
    }
  }

  /** Flips every data module where the mask's condition holds; applying it twice undoes it. */
  private applyMask(mask: number): void {
    const condition = MASKS[mask];
    for (let i = 0; i < this.size; i++) {
      for (let j = 0; j < this.size; j++) {
        if (!this.isFunction[i][j] && condition(i, j)) this.modules[i][j] = !this.modules[i][j];
      }
    }
  }
}
