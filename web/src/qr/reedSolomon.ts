// Reed–Solomon error-correction codewords over GF(256) with the QR reducing polynomial 0x11D.

/** Product of two field elements: carry-less multiplication reduced by x^8 + x^4 + x^3 + x^2 + 1. */
export function gfMultiply(x: number, y: number): number {
  let z = 0;
  for (let i = 7; i >= 0; i--) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d);
    z ^= ((y >>> i) & 1) * x;
  }
  return z & 0xff;
}

/**
 * The generator polynomial of the given degree, (x − 2^0)(x − 2^1)…(x − 2^(degree−1)), as its
 * coefficients from the highest power down, the leading 1 left out.
 */
export function generatorPolynomial(degree: number): Uint8Array {
  const coefficients = new Uint8Array(degree);
  coefficients[degree - 1] = 1;
  let root = 1;
  for (let i = 0; i < degree; i++) {
    // Multiply the product so far by (x − root); minus is plus in this field.
    for (let j = 0; j < degree; j++) {
      coefficients[j] = gfMultiply(coefficients[j], root);
      if (j + 1 < degree) coefficients[j] ^= coefficients[j + 1];
    }
    root = gfMultiply(root, 0x02);
  }
  return coefficients;
}

/** The remainder of data·x^degree divided by the generator: the block's error-correction codewords. */
export function remainder(data: ArrayLike<number>, generator: Uint8Array): Uint8Array {
  const result = new Uint8Array(generator.length);
  for (let i = 0; i < data.length; i++) {
    const factor = data[i] ^ result[0];
    result.copyWithin(0, 1);
    result[result.length - 1] = 0;
    for (let j = 0; j < generator.length; j++) result[j] ^= gfMultiply(generator[j], factor);
  }
  return result;
}
