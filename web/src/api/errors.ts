// Reading failure texts of native commands: the sentence for the user, the service's structured
// detail, and the two questions screens ask (is it a brief outage? is it a lack of access?).

export const UNKNOWN_ERROR = "Unknown error";
export const GENERIC_ERROR = "Something went wrong. Please try again.";
export const NETWORK_ERROR = "Can't reach Fennick. Check your connection and try again.";

export interface ApiErrorInfo {
  status: number | null;
  code: string | null;
  message: string | null;
  limit?: number;
  actual?: number;
  retryAfterSeconds?: number;
}

/** The text that a failed call or a thrown value carries, without any request address in it. */
export function errorText(failure: unknown): string {
  return rawText(failure).replace(REQUEST_URL, "");
}

// Transport failures name the request's address, which tells the user nothing, may carry more
// than they should see, and whose digits must not read as a status.
const REQUEST_URL = /\s*(?:for url\s*)?\((?:[a-z][a-z0-9+.-]*:)?\/\/[^)]*\)/gi;

function rawText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  // A failure with nothing in it must not show the words "null" or "undefined" to the user.
  if (failure === null || failure === undefined) return UNKNOWN_ERROR;
  if (typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  try {
    // Whatever the value says of itself; objects with a message were read above.
    // eslint-disable-next-line @typescript-eslint/no-base-to-string
    return String(failure);
  } catch {
    return UNKNOWN_ERROR;
  }
}

/**
 * True when no answer of the service came back (no connection, refused, timed out): the
 * transport library's own words tell a photographer nothing they can act on.
 */
export function isNetworkError(failure: unknown): boolean {
  return /^network error:/i.test(errorText(failure).trim());
}

const DETAIL_STRING = /"detail"\s*:\s*"([^"]+)"/;
const LEAD_INS = [/^backend\s+\d{3}:\s*/i, /^network error:\s*/i, /^database error:\s*/i, /^serialization error:\s*/i];

/** The sentence shown to the user for a failure. */
export function friendlyError(failure: unknown): string {
  const text = errorText(failure).trim();
  if (!text) return GENERIC_ERROR;
  if (isNetworkError(text)) return NETWORK_ERROR;
  const detail = DETAIL_STRING.exec(text);
  if (detail) return detail[1];
  let rest = text;
  for (const leadIn of LEAD_INS) rest = rest.replace(leadIn, "");
  rest = rest.trim();
  return rest || GENERIC_ERROR;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function jsonPart(text: string): unknown {
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) return undefined;
  try {
    return JSON.parse(text.slice(start, end + 1));
  } catch {
    return undefined;
  }
}

/** Status, machine code and message of the service found in a failure text. */
export function parseApiError(failure: unknown): ApiErrorInfo {
  const text = errorText(failure);
  const statusMatch = /\bbackend\s+(\d{3})/i.exec(text);
  const status = statusMatch ? Number(statusMatch[1]) : /forbidden/i.test(text) ? 403 : null;
  const info: ApiErrorInfo = { status, code: null, message: null };

  const parsed = jsonPart(text);
  const candidate = isObject(parsed) && "detail" in parsed ? parsed.detail : parsed;
  if (typeof candidate === "string") {
    info.message = candidate;
  } else if (isObject(candidate)) {
    if (typeof candidate.code === "string") info.code = candidate.code;
    if (typeof candidate.message === "string") info.message = candidate.message;
    if (typeof candidate.limit === "number") info.limit = candidate.limit;
    if (typeof candidate.actual === "number") info.actual = candidate.actual;
  }
  // The native side merges a Retry-After header into `detail` when that is an object, and
  // beside it, at the top level, when `detail` is a string.
  for (const place of [candidate, parsed]) {
    if (isObject(place) && typeof place.retry_after_seconds === "number") {
      info.retryAfterSeconds = place.retry_after_seconds;
      break;
    }
  }
  return info;
}

/** The service's own message when it sent one, else the friendly sentence. */
export function apiErrorMessage(failure: unknown): string {
  const { message } = parseApiError(failure);
  return message ? message : friendlyError(failure);
}

/** Seconds until a retry, in words for "try again {when}". */
export function retryAfterText(seconds?: number | null): string {
  if (seconds === undefined || seconds === null || !(seconds > 0)) return "later";
  if (seconds >= 3600) return `in ${Math.ceil(seconds / 3600)}h`;
  return `in ${Math.max(1, Math.ceil(seconds / 60))}m`;
}

const TRANSIENT_STATUS = /(?<![\p{L}\p{N}_])50[0234](?![\p{L}\p{N}_])/u;
const TRANSIENT_PHRASES = ["bad gateway", "service unavailable", "gateway timeout", "internal server error"];

/** True when the service is briefly unavailable and a retry may well succeed. */
export function isTransientError(failure: unknown): boolean {
  const text = errorText(failure).toLowerCase();
  return TRANSIENT_STATUS.test(text) || TRANSIENT_PHRASES.some((p) => text.includes(p));
}

const FORBIDDEN_STATUS = /(?<![\p{L}\p{N}_])403(?![\p{L}\p{N}_])/u;

/** True when the user has no access to what was asked. */
export function isForbiddenError(failure: unknown): boolean {
  const text = errorText(failure).toLowerCase();
  return (
    text.includes("forbidden") ||
    FORBIDDEN_STATUS.test(text) ||
    text.includes("not authorized") ||
    text.includes("not authorised")
  );
}
