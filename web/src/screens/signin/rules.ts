// What the sign-in forms accept, and how each flow's failure text becomes a message. The
// failure tests are case-insensitive substring tests on the raw text, in table order: the
// first row that matches decides.
import { errorText, friendlyError } from "../../api/errors";

export const DEFAULT_PHONE_PREFIX = "+91 ";
export const DEFAULT_RESEND_SECONDS = 30;
export const PHONE_EXAMPLE = "+919876543210";
export const PHONE_HINT = "Include your country code, e.g. +91 98765 43210";

const EMAIL_RULE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const PHONE_RULE = /^\+[1-9]\d{9,14}$/;
const CODE_RULE = /^[0-9]{4,6}$/;
const PHONE_SEPARATORS = /[\s().-]/g;

export const isEmail = (email: string) => EMAIL_RULE.test(email.trim());
export const isPhone = (phone: string) => PHONE_RULE.test(phone);
export const isCode = (code: string) => CODE_RULE.test(code.trim());

/** Drops blanks, parentheses, hyphens and full stops; ten bare digits get the "+91" prefix. */
export function normalizePhone(raw: string): string {
  const bare = raw.replace(PHONE_SEPARATORS, "");
  return /^[0-9]{10}$/.test(bare) ? `+91${bare}` : bare;
}

/** The first rule a new password breaks, or null. Length counts UTF-16 code units. */
export function passwordProblem(password: string): string | null {
  if (password.length < 8) return "Use at least 8 characters.";
  if (password.length > 128) return "Use 128 characters or fewer.";
  if (!/[A-Za-z]/.test(password)) return "Include at least one letter.";
  if (!/[0-9]/.test(password)) return "Include at least one number.";
  return null;
}

/** Only ASCII digits stay in a code field. */
export const codeDigits = (value: string) => value.replace(/[^0-9]/g, "");

/** Seconds of a wait as minutes and two-digit seconds: 75 → "1:15". */
export function formatWait(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The wait before another code may be asked for: the service's, else the default. */
export const resendWait = (seconds: number | null | undefined) =>
  seconds && seconds > 0 ? seconds : DEFAULT_RESEND_SECONDS;

export type ErrorKey = "email" | "password" | "phone" | "otp" | "newPassword" | "agree" | "form";
export type FormErrors = Partial<Record<ErrorKey, string>>;

/** One row of a flow's failure table: the words looked for, and what they mean. */
interface KeywordRow {
  words: string[];
  message: string;
  /** The failure makes the typed one-time code useless. */
  clearsCode?: boolean;
  key?: ErrorKey;
}

export interface FlowFailure {
  key: ErrorKey;
  message: string;
  clearsCode: boolean;
}

function mapper(key: ErrorKey, rows: KeywordRow[], fallback: string) {
  return (failure: unknown): FlowFailure => {
    const text = errorText(failure).toLowerCase();
    const row = rows.find((r) => r.words.some((w) => text.includes(w)));
    if (row) return { key: row.key ?? key, message: row.message, clearsCode: row.clearsCode ?? false };
    return { key, message: `${fallback}: ${friendlyError(failure)}`, clearsCode: false };
  };
}

const TOO_MANY_ATTEMPTS = "Too many attempts — wait a moment and try again.";
const TOO_MANY_REQUESTS = "Too many requests — wait a moment and try again.";

export const FAILURES = {
  login: mapper(
    "form",
    [
      { words: ["two-factor", "admin"], message: "This account uses admin two-factor sign-in — please use the web app." },
      { words: ["429", "too many"], message: TOO_MANY_ATTEMPTS },
      { words: ["401", "invalid", "incorrect"], message: "Invalid email or password." },
    ],
    "Couldn’t sign in",
  ),
  requestOtp: mapper(
    "phone",
    [
      { words: ["503", "not configured", "unavailable"], message: "SMS sign-in is temporarily unavailable — try email instead." },
      { words: ["429", "too many"], message: TOO_MANY_REQUESTS },
      { words: ["wait", "cooldown"], message: "Please wait before requesting another code." },
    ],
    "Couldn’t send the code",
  ),
  verifyOtp: mapper(
    "otp",
    [
      { words: ["too many failed", "too many attempts"], message: "Too many tries — request a new code.", clearsCode: true },
      { words: ["expired", "not requested"], message: "That code expired — request a new one.", clearsCode: true },
      { words: ["invalid"], message: "Incorrect code — check the digits and try again." },
    ],
    "Couldn’t verify",
  ),
  signup: mapper(
    "form",
    [
      { words: ["already exists", "already registered"], message: "An account with this email already exists — sign in instead." },
      { words: ["password"], message: "That password doesn’t meet the requirements.", key: "password" },
      { words: ["429", "too many"], message: TOO_MANY_ATTEMPTS },
    ],
    "Couldn’t create your account",
  ),
  requestReset: mapper(
    "email",
    [
      { words: ["no account", "not found", "404"], message: "No account found with this email." },
      { words: ["429", "too many"], message: TOO_MANY_REQUESTS },
    ],
    "Couldn’t send a reset code",
  ),
  resetPassword: mapper(
    "otp",
    [{ words: ["expired", "invalid", "too many"], message: "That code is invalid or expired — request a new one.", clearsCode: true }],
    "Couldn’t reset your password",
  ),
};

export type ToastKindText = { kind: "info" | "error"; message: string };

/** The toast after a failed phone-code resend. */
export function resendFailure(failure: unknown): string {
  const text = errorText(failure).toLowerCase();
  return text.includes("429") || text.includes("too many")
    ? "Too many requests — wait a moment."
    : "Couldn’t resend the code — try again shortly.";
}

/** The toast after a failed Google sign-in. */
export function googleFailure(failure: unknown): ToastKindText {
  const raw = errorText(failure);
  const text = raw.toLowerCase();
  if (text.includes("cancel")) return { kind: "info", message: "Google sign-in cancelled." };
  if (text.includes("timeout")) return { kind: "info", message: "Google sign-in timed out — try again." };
  if (text.includes("unconfigured")) return { kind: "error", message: "Google sign-in isn’t available on this build." };
  return { kind: "error", message: `Google sign-in failed: ${shortReason(raw)}` };
}

const GOOGLE_REASON_MAX = 120;

/** A failure's text as a toast can show it: an address (a long sign-in URL) is named, not printed, and a long text is cut. */
function shortReason(raw: string): string {
  const text = raw.replace(/\b[a-z][a-z0-9+.-]*:\/\/\S+/gi, "the sign-in page").trim();
  return text.length > GOOGLE_REASON_MAX ? `${text.slice(0, GOOGLE_REASON_MAX - 1).trimEnd()}…` : text;
}
