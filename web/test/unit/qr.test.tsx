import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { QR_TOO_LONG, QrCodeView, QrSymbol } from "../../src/qr";
import { getPenaltyScore, linePenalty, lowestPenaltyMask } from "../../src/qr/penalty";
import { generatorPolynomial, remainder } from "../../src/qr/reedSolomon";
import { addEccAndInterleave, dataCodewordsFor, getAlignmentPatternPositions } from "../../src/qr/QrSymbol";
import { versionFor } from "../../src/qr/tables";
import { decodeModules } from "../support/qrDecode";

const utf8 = (text: string) => new TextEncoder().encode(text);
/** A text of exactly `bytes` UTF-8 bytes, mixing one-, two-, three- and four-byte characters. */
function textOf(bytes: number): string {
  const pieces = ["a", "é", "€", "😀", "Z", "/", "?", "="];
  let text = "";
  let length = 0;
  for (let i = 0; length < bytes; i++) {
    const piece = pieces[i % pieces.length];
    const size = utf8(piece).length;
    const next = length + size <= bytes ? piece : "x";
    text += next;
    length += utf8(next).length;
  }
  return text;
}

// Byte-mode capacity at level M, versions 1 to 40, as the standard's capacity table gives it.
const CAPACITY_M = [
  14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287, 331, 362, 412, 450, 504, 560, 624, 666, 711, 779, 857,
  911, 997, 1059, 1125, 1190, 1264, 1370, 1452, 1538, 1628, 1722, 1809, 1911, 1989, 2099, 2213, 2331,
];

describe("QR versions", () => {
  it.each([
    [1, 1],
    [14, 1],
    [15, 2],
    [2331, 40],
  ])("%i bytes encode as version %i", (bytes, version) => {
    const symbol = QrSymbol.encodeText(textOf(bytes));
    expect(symbol.version).toBe(version);
    expect(symbol.size).toBe(4 * version + 17);
    expect(symbol.getModules()).toHaveLength(symbol.size);
  });

  it("refuses more than 2,331 bytes, counted in UTF-8", () => {
    expect(() => QrSymbol.encodeText(textOf(2332))).toThrow(QR_TOO_LONG);
    // 1,166 two-byte characters are 2,332 bytes though only 1,166 characters.
    expect(() => QrSymbol.encodeText("é".repeat(1166))).toThrow(QR_TOO_LONG);
    expect(QrSymbol.encodeText("é".repeat(1165)).version).toBe(40);
  });

  it("fills each version exactly to the standard's byte capacity at level M", () => {
    CAPACITY_M.forEach((capacity, i) => {
      expect(versionFor(capacity), `capacity of version ${i + 1}`).toBe(i + 1);
      expect(versionFor(capacity + 1)).toBe(i + 2 <= 40 ? i + 2 : null);
    });
  });

  it.each([
    [1, []],
    [2, [6, 18]],
    [7, [6, 22, 38]],
    [22, [6, 26, 50, 74, 98]],
    [32, [6, 34, 60, 86, 112, 138]],
    [36, [6, 24, 50, 76, 102, 128, 154]],
    [40, [6, 30, 58, 86, 114, 142, 170]],
  ])("version %i has its alignment patterns at %j", (version, positions) => {
    expect(getAlignmentPatternPositions(version)).toEqual(positions);
  });
});

describe("QR codewords", () => {
  it("writes the byte-mode header, the bytes, the terminator and the pad bytes", () => {
    const hex = (a: Uint8Array) => [...a].map((b) => b.toString(16).padStart(2, "0")).join(" ");
    expect(hex(dataCodewordsFor(utf8("A"), 1))).toBe("40 14 10 ec 11 ec 11 ec 11 ec 11 ec 11 ec 11 ec");
    // 124 bits of 128: the terminator takes the last four and no pad byte is left.
    const full = dataCodewordsFor(utf8("a".repeat(14)), 1);
    expect(full).toHaveLength(16);
    expect(full[15]).toBe(0x10);
    // Version 10 and up count the bytes in 16 bits.
    expect(hex(dataCodewordsFor(utf8("A"), 10).subarray(0, 4))).toBe("40 00 14 10");
  });

  it("computes the Reed–Solomon codewords of the standard's worked example (1-M)", () => {
    const data = [0x10, 0x20, 0x0c, 0x56, 0x61, 0x80, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11];
    expect([...remainder(data, generatorPolynomial(10))]).toEqual([0xa5, 0x24, 0xd4, 0xc1, 0xed, 0x36, 0xc7, 0x87, 0x2c, 0x55]);
  });

  it("interleaves short blocks before long ones, position by position", () => {
    // Version 13-M: 532 codewords in 9 blocks of 22 error-correction codewords; 8 short blocks of
    // 37 data codewords and 1 long one of 38.
    const data = Uint8Array.from({ length: 334 }, (_, i) => i % 251);
    const out = addEccAndInterleave(data, 13);
    expect(out).toHaveLength(532);
    const starts = [0, 37, 74, 111, 148, 185, 222, 259, 296];
    expect([...out.subarray(0, 9)]).toEqual(starts.map((i) => data[i]));
    // The last data position exists in the long block only, so the data end with its last codeword.
    expect([...out.subarray(36 * 9, 37 * 9 + 1)]).toEqual([...starts.map((i) => data[i + 36]), data[333]]);
    const generator = generatorPolynomial(22);
    const firstEcc = starts.map((s, b) => remainder(data.subarray(s, s + (b < 8 ? 37 : 38)), generator)[0]);
    expect([...out.subarray(334, 343)]).toEqual(firstEcc);
  });
});

describe("QR penalty and mask", () => {
  const line = (text: string) => [...text.replace(/ /g, "")].map((c) => c === "D");
  it.each([
    ["D L D D D L D", 40], // both windows outside the symbol count as light
    ["LLLL DLDDDLD LLLL", 40], // both windows light: counted once
    ["DDDD DLDDDLD DDDD", 6], // dark on both sides: only the two runs of five
    ["LDLDDDLDD", 40], // starts fewer than four from the edge
    ["DDDD DLDDDLD", 43], // ends at the edge; the run of five before it adds 3
    ["LLLLLLL", 5], // a run of seven: 3 + 2
    ["DLDLDLDLDL", 0],
  ])("a line %s scores %i", (text, score) => {
    const modules = line(text);
    expect(linePenalty((k) => modules[k], modules.length)).toBe(score);
  });

  const grid = (n: number, dark: (y: number, x: number) => boolean) =>
    Array.from({ length: n }, (_, y) => Array.from({ length: n }, (_, x) => dark(y, x)));
  it.each([
    ["a checkerboard", 0, grid(6, (y, x) => (x + y) % 2 === 0)],
    // Rows and columns: 10 runs of five (30); 16 blocks (48); all light: k = 9 (90).
    ["an all-light 5 × 5", 168, grid(5, () => false)],
    // Rows: 7 finder-like patterns (280); columns: 7 runs of seven (35); 12 blocks (36); 35 of 49 dark: k = 4 (40).
    ["finder-like stripes", 391, grid(7, (_y, x) => [true, false, true, true, true, false, true][x])],
  ])("%s scores %i", (_name, score, modules) => {
    expect(getPenaltyScore(modules)).toBe(score);
  });

  it("takes the lowest score, and the lower mask of equal scores", () => {
    expect(lowestPenaltyMask((m) => [9, 7, 7, 8, 9, 9, 7, 9][m])).toBe(1);
    expect(lowestPenaltyMask(() => 4)).toBe(0);
    expect(lowestPenaltyMask((m) => 10 - m)).toBe(7);
  });

  it.each(["https://fennick.app/events/ev-1?code=J1", textOf(100), textOf(400)])(
    "chooses the mask whose symbol scores lowest for %#",
    (text) => {
      const bytes = utf8(text);
      const scores = Array.from({ length: 8 }, (_, m) => getPenaltyScore(QrSymbol.encodeBytes(bytes, m).getModules()));
      const chosen = QrSymbol.encodeBytes(bytes);
      expect(chosen.mask).toBe(scores.indexOf(Math.min(...scores)));
      expect(chosen.getModules()).toEqual(QrSymbol.encodeBytes(bytes, chosen.mask).getModules());
    },
  );
});

describe("QR symbols read back", () => {
  const texts: [string, string][] = [
    ["one byte", "a"],
    ["a share link", "https://fennick.app/events/ev-42?code=R%C3%A9union%20%232"],
    ["UTF-8 of every length", "Ünïcødé ✓ 日本語 😀 ¿qué?"],
    ["14 bytes", textOf(14)],
    ["15 bytes", textOf(15)],
    ["300 bytes", textOf(300)],
    ["2,331 bytes", textOf(2331)],
  ];
  it.each(texts)("%s decodes to its text", (_name, text) => {
    const symbol = QrSymbol.encodeText(text);
    const decoded = decodeModules(symbol.getModules());
    expect(decoded?.version).toBe(symbol.version);
    expect(decoded?.bytes).toEqual([...utf8(text)]);
    expect(decoded?.text).toBe(text);
  });

  it.each(CAPACITY_M.map((capacity, i) => [i + 1, capacity]))("version %i full with %i bytes decodes", (version, capacity) => {
    const text = textOf(capacity);
    const symbol = QrSymbol.encodeText(text);
    expect(symbol.version).toBe(version);
    expect(decodeModules(symbol.getModules(), 2)?.text).toBe(text);
  });

  it("uses many masks across the versions, so the read-back covers them", () => {
    const masks = new Set(CAPACITY_M.slice(0, 20).map((capacity) => QrSymbol.encodeText(textOf(capacity)).mask));
    expect(masks.size).toBeGreaterThan(3);
  });

  it("marks every function module and leaves the data modules unmarked", () => {
    // Version 8: version information and six alignment patterns, 1,936 modules for data.
    const symbol = QrSymbol.encodeText(textOf(152));
    expect(symbol.version).toBe(8);
    const marked = symbol.isFunction.flat().filter(Boolean).length;
    expect(symbol.size ** 2 - marked).toBe(1936);
  });
});

describe("QrCodeView", () => {
  it("draws one unit square per dark module inside the quiet zone", () => {
    render(<QrCodeView value="hello" />);
    const svg = screen.getByRole("img", { name: "QR code linking to this event" });
    const modules = QrSymbol.encodeText("hello").getModules();
    const dark = modules.flat().filter(Boolean).length;
    expect(svg.getAttribute("viewBox")).toBe(`0 0 ${modules.length + 8} ${modules.length + 8}`);
    expect(svg.getAttribute("width")).toBe("184");
    expect(svg.getAttribute("shape-rendering")).toBe("crispEdges");
    const d = svg.querySelector("path")!.getAttribute("d")!;
    expect(d.match(/M/g)).toHaveLength(dark);
    expect(d.startsWith("M4 4h1v1h-1z")).toBe(true); // the top-left finder's corner
  });

  it("shows a plain box when the text does not fit", () => {
    render(<QrCodeView value={textOf(2332)} size={188} className="extra" />);
    const box = screen.getByText("QR unavailable");
    expect(box.className).toBe("qr qr-fallback extra");
    expect(box.style.width).toBe("188px");
    expect(screen.queryByRole("img")).toBeNull();
  });
});
