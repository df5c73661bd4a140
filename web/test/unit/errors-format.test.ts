import { afterEach, describe, expect, it, vi } from "vitest";
import {
  apiErrorMessage,
  errorText,
  friendlyError,
  isForbiddenError,
  isTransientError,
  parseApiError,
  retryAfterText,
} from "../../src/api/errors";
import {
  clampPercent,
  formatBytes,
  formatCount,
  formatDate,
  formatRelativeTime,
  formatSpeed,
  isBrowserViewable,
  isImageFileName,
  mediaCounts,
} from "../../src/api/format";

const rateLimited = `backend 429: ${JSON.stringify({ detail: { code: "export_rate_limited", message: "Too many exports", retry_after_seconds: 5400, limit: 3, actual: 4 } })}`;

const bothHints = '{"detail":{"code":"rate_limited","retry_after_seconds":30},"retry_after_seconds":90}';

describe("failure texts", () => {
  it.each([
    {
      text: 'backend 409: {"detail":"Album name already used"}',
      friendly: "Album name already used",
      parsed: { status: 409, code: null, message: "Album name already used" },
      transient: false,
      forbidden: false,
    },
    {
      // A structured detail is for apiErrorMessage; the friendly sentence keeps the body.
      text: rateLimited,
      friendly: rateLimited.slice("backend 429: ".length),
      parsed: { status: 429, code: "export_rate_limited", message: "Too many exports", retryAfterSeconds: 5400, limit: 3, actual: 4 },
      transient: false,
      forbidden: false,
    },
    {
      // Retry-After merged beside a string detail.
      text: 'backend 429: {"detail":"Too many imports","retry_after_seconds":120}',
      friendly: "Too many imports",
      parsed: { status: 429, code: null, message: "Too many imports", retryAfterSeconds: 120 },
      transient: false,
      forbidden: false,
    },
    {
      // The hint inside an object detail comes before one beside it.
      text: `backend 429: ${bothHints}`,
      friendly: bothHints,
      parsed: { status: 429, code: "rate_limited", message: null, retryAfterSeconds: 30 },
      transient: false,
      forbidden: false,
    },
    {
      text: "backend 502: <html>Bad Gateway</html>",
      friendly: "<html>Bad Gateway</html>",
      parsed: { status: 502, code: null, message: null },
      transient: true,
      forbidden: false,
    },
    {
      text: "transient: transfer stalled: no progress for 60s after 1024 of 5000 bytes",
      friendly: "transient: transfer stalled: no progress for 60s after 1024 of 5000 bytes",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: 'forbidden: {"detail":"Not your event"}',
      friendly: "Not your event",
      parsed: { status: 403, code: null, message: "Not your event" },
      transient: false,
      forbidden: true,
    },
    {
      // The request's address is the program's business, not the user's; the transport's own
      // words tell them nothing they can act on.
      text: "network error: error sending request for url (https://api.test/500/events/my?token=x): Couldn't connect to server",
      friendly: "Can't reach Fennick. Check your connection and try again.",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: "network error: operation timed out",
      friendly: "Can't reach Fennick. Check your connection and try again.",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: "backend 500: ",
      friendly: "Something went wrong. Please try again.",
      parsed: { status: 500, code: null, message: null },
      transient: true,
      forbidden: false,
    },
    {
      text: "io error: disk full",
      friendly: "io error: disk full",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: "backend 404: Not found {not json}",
      friendly: "Not found {not json}",
      parsed: { status: 404, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: "Backend 503:   serialization error: bad",
      friendly: "bad",
      parsed: { status: 503, code: null, message: null },
      transient: true,
      forbidden: false,
    },
    {
      // Numbers that merely contain 500 or 403 are neither outages nor refusals.
      text: "uploaded 15003 bytes of 4030",
      friendly: "uploaded 15003 bytes of 4030",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: false,
    },
    {
      text: "You are not authorised to do that",
      friendly: "You are not authorised to do that",
      parsed: { status: null, code: null, message: null },
      transient: false,
      forbidden: true,
    },
  ])("$text", ({ text, friendly, parsed, transient, forbidden }) => {
    expect(friendlyError(text)).toBe(friendly);
    expect(parseApiError(text)).toEqual(parsed);
    expect(isTransientError(text)).toBe(transient);
    expect(isForbiddenError(text)).toBe(forbidden);
  });

  it("reads the text of whatever was thrown", () => {
    expect(errorText("plain")).toBe("plain");
    expect(errorText(new Error("boom"))).toBe("boom");
    expect(errorText({ message: "shaped" })).toBe("shaped");
    expect(errorText(42)).toBe("42");
    expect(errorText(undefined)).toBe("Unknown error");
    expect(errorText({ toString: () => { throw new Error("no"); } })).toBe("Unknown error");
    expect(friendlyError("   ")).toBe("Something went wrong. Please try again.");
  });

  it("prefers the service's message over the friendly sentence", () => {
    expect(apiErrorMessage(rateLimited)).toBe("Too many exports");
    expect(apiErrorMessage("network error: refused")).toBe("Can't reach Fennick. Check your connection and try again.");
    expect(apiErrorMessage('backend 400: {"detail":{"message":""}}')).toBe('{"detail":{"message":""}}');
  });

  it.each([
    [undefined, "later"],
    [0, "later"],
    [-5, "later"],
    [1, "in 1m"],
    [59, "in 1m"],
    [61, "in 2m"],
    [3599, "in 60m"],
    [3600, "in 1h"],
    [5400, "in 2h"],
  ])("retry after %s s reads %s", (seconds, words) => {
    expect(retryAfterText(seconds)).toBe(words);
  });
});

describe("formatters", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("writes counts, sizes, speeds and percentages at their boundaries", () => {
    expect([formatCount(1234.5), formatCount(1234567), formatCount(undefined), formatCount(NaN), formatCount(-0.4)]).toEqual([
      "1,235",
      "1,234,567",
      "0",
      "0",
      "0",
    ]);
    expect([1023, 1024, 1536, 102400, 1048576 * 1.5, 0, -1, Infinity].map(formatBytes)).toEqual([
      "1023 B",
      "1.0 KB",
      "1.5 KB",
      "100 KB",
      "1.5 MB",
      "",
      "",
      "",
    ]);
    expect(formatBytes(1024 ** 5 * 3)).toBe("3072 TB");
    expect([9.5, 9.96, 10, 12.4, 0, -1, null, NaN].map(formatSpeed)).toEqual([
      "9.5 MB/s",
      "10.0 MB/s",
      "10 MB/s",
      "12 MB/s",
      "—",
      "—",
      "—",
      "—",
    ]);
    expect([-3, NaN, 0, 33.3, 100, 140].map(clampPercent)).toEqual([0, 0, 0, 33.3, 100, 100]);
  });

  it("writes dates and relative times", () => {
    vi.useFakeTimers();
    const now = new Date("2025-03-07T12:00:00Z");
    vi.setSystemTime(now);
    const ago = (s: number) => new Date(now.getTime() - s * 1000).toISOString();
    expect(
      [ago(44), ago(45), ago(3599), ago(5400), ago(86400 * 3), ago(-600), "", "not a date"].map((t) =>
        formatRelativeTime(t),
      ),
    ).toEqual(["just now", "1m ago", "60m ago", "2h ago", "3d ago", "just now", "", ""]);
    expect(formatRelativeTime(ago(604800))).toBe(formatDate(ago(604800)));
    expect(formatDate("2025-03-07T12:00:00Z")).toBe("7 Mar 2025");
    expect(formatDate("")).toBe("");
  });

  it("fills media counts the service left out", () => {
    expect(mediaCounts({ total_photos: 5, total_videos: 2 })).toEqual({ photos: 5, videos: 2, total: 7 });
    expect(mediaCounts({ total_photos: 5, total_media: 9 })).toEqual({ photos: 5, videos: 4, total: 9 });
    expect(mediaCounts({ total_photos: 9, total_media: 5 })).toEqual({ photos: 9, videos: 0, total: 5 });
    expect(mediaCounts({ total_media: 5 })).toEqual({ photos: 0, videos: 0, total: 5 });
    expect(mediaCounts(null)).toEqual({ photos: 0, videos: 0, total: 0 });
  });

  it("tells viewable pictures and image names", () => {
    expect(["a.JPG?x=1", "b.heic", "c.HEIF?sig=abc", ""].map(isBrowserViewable)).toEqual([true, false, false, false]);
    expect(["a.TIFF", "b.mp4", "c.webp?x", "heic", ""].map(isImageFileName)).toEqual([true, false, true, false, false]);
  });
});
