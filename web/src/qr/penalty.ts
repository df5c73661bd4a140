// The penalty score by which the encoder picks its mask: long runs, 2 × 2 blocks, patterns that
// look like finder patterns, and an imbalance of dark and light all make a symbol harder to read.

export const PENALTY_RUN = 3;
export const PENALTY_BLOCK = 3;
export const PENALTY_FINDER_LIKE = 40;
export const PENALTY_BALANCE = 10;

// Dark, light, dark, dark, dark, light, dark: a finder pattern's cross-section.
const FINDER_LIKE = [true, false, true, true, true, false, true];

/** Score of one row or column, read through `at`: runs and finder-like patterns. */
export function linePenalty(at: (k: number) => boolean, n: number): number {
  let score = 0;
  let runLength = 0;
  for (let k = 0; k < n; k++) {
    runLength = k > 0 && at(k) === at(k - 1) ? runLength + 1 : 1;
    if (runLength === 5) score += PENALTY_RUN;
    else if (runLength > 5) score += 1;
  }
  // Four modules beside a pattern are light when they all are, or when they do not all lie
  // inside the symbol: the quiet zone around it is light.
  const lightWindow = (from: number) => {
    if (from < 0 || from + 4 > n) return true;
    for (let k = from; k < from + 4; k++) if (at(k)) return false;
    return true;
  };
  for (let start = 0; start + FINDER_LIKE.length <= n; start++) {
    if (!FINDER_LIKE.every((dark, i) => at(start + i) === dark)) continue;
    if (lightWindow(start - 4) || lightWindow(start + FINDER_LIKE.length)) score += PENALTY_FINDER_LIKE;
  }
  return score;
}

/** The penalty of a square module grid (row by row, true = dark). */
export function getPenaltyScore(modules: readonly (readonly boolean[])[]): number {
  const n = modules.length;
  let score = 0;
  for (let i = 0; i < n; i++) {
    score += linePenalty((k) => modules[i][k], n);
    score += linePenalty((k) => modules[k][i], n);
  }
  let dark = 0;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const c = modules[y][x];
      if (c) dark++;
      if (x + 1 < n && y + 1 < n && c === modules[y][x + 1] && c === modules[y + 1][x] && c === modules[y + 1][x + 1]) {
        score += PENALTY_BLOCK;
      }
    }
  }
  const total = n * n;
  const k = Math.ceil(Math.abs(20 * dark - 10 * total) / total) - 1;
  if (k > 0) score += PENALTY_BALANCE * k;
  return score;
}

/** The mask with the lowest score; of equal scores the lower mask number. */
export function lowestPenaltyMask(scoreOf: (mask: number) => number): number {
  let best = 0;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    const score = scoreOf(mask);
    if (score < bestScore) {
      best = mask;
      bestScore = score;
    }
  }
  return best;
}
