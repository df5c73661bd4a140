import { describe, expect, it } from "vitest";
import {
  codeDigits,
  FAILURES,
  formatWait,
  googleFailure,
  isCode,
  isEmail,
  isPhone,
  normalizePhone,
  passwordProblem,
  resendFailure,
  resendWait,
} from "../../src/screens/signin/rules";

describe("sign-in rules", () => {
  it.each([
    ["98765 43210", "+919876543210", true],
    ["(987) 654-3210", "+919876543210", true],
    ["98.76.54.32.10", "+919876543210", true],
    ["+44 20 7946 0958", "+442079460958", true],
    ["+1 (415) 555-0100", "+14155550100", true],
    ["09876543210", "09876543210", false],
    ["+91 ", "+91", false],
    ["+0123456789012", "+0123456789012", false],
    ["+1234567890123456", "+1234567890123456", false],
  ])("normalises the phone %j to %j (valid: %s)", (raw, normalized, valid) => {
    expect(normalizePhone(raw)).toBe(normalized);
    expect(isPhone(normalizePhone(raw))).toBe(valid);
  });

  it.each([
    ["Abc1234", "Use at least 8 characters."],
    ["abc", "Use at least 8 characters."],
    ["a1".repeat(64) + "x", "Use 128 characters or fewer."],
    ["abcdefgh", "Include at least one number."],
    ["12345678", "Include at least one letter."],
    ["ñññññññ1", "Include at least one letter."],
    ["abcdefg1", null],
    ["a1".repeat(64), null],
  ])("judges the password %j: %j", (password, problem) => {
    expect(passwordProblem(password)).toBe(problem);
  });

  it.each([
    ["1234", true],
    [" 12345 ", true],
    ["123456", true],
    ["123", false],
    ["1234567", false],
    ["12a456", false],
    ["١٢٣٤", false],
  ])("takes the code %j: %s", (code, ok) => {
    expect(isCode(code)).toBe(ok);
  });

  it("keeps only ASCII digits in a code field, checks e-mails trimmed, and shows waits as m:ss", () => {
    expect(codeDigits("12-a 3٤4")).toBe("1234");
    expect([isEmail(" ana@studio.test "), isEmail("ana@studio"), isEmail("a b@c.d"), isEmail("@c.d")]).toEqual([
      true,
      false,
      false,
      false,
    ]);
    expect([formatWait(30), formatWait(75), formatWait(90), formatWait(0), formatWait(600)]).toEqual([
      "0:30",
      "1:15",
      "1:30",
      "0:00",
      "10:00",
    ]);
    expect([resendWait(0), resendWait(undefined), resendWait(90)]).toEqual([30, 30, 90]);
  });

  // [flow, failure text, field, message, clears the code]
  it.each([
    ["login", "backend 403: admin accounts use 2FA, invalid here", "form", "This account uses admin two-factor sign-in — please use the web app.", false],
    ["login", "This account uses admin two-factor sign-in — please use the web app.", "form", "This account uses admin two-factor sign-in — please use the web app.", false],
    ["login", "backend 429: slow down", "form", "Too many attempts — wait a moment and try again.", false],
    ["login", 'backend 401: {"detail":"nope"}', "form", "Invalid email or password.", false],
    ["login", 'backend 500: {"detail":"Database is down"}', "form", "Couldn’t sign in: Database is down", false],
    ["login", "network error: timed out", "form", "Couldn’t sign in: Can't reach Fennick. Check your connection and try again.", false],
    ["requestOtp", "backend 503: sms not configured", "phone", "SMS sign-in is temporarily unavailable — try email instead.", false],
    ["requestOtp", "backend 429: too many", "phone", "Too many requests — wait a moment and try again.", false],
    ["requestOtp", 'backend 400: {"detail":"cooldown active"}', "phone", "Please wait before requesting another code.", false],
    ["requestOtp", 'backend 400: {"detail":"bad number"}', "phone", "Couldn’t send the code: bad number", false],
    ["verifyOtp", "backend 400: Too many failed attempts", "otp", "Too many tries — request a new code.", true],
    ["verifyOtp", "backend 400: code expired", "otp", "That code expired — request a new one.", true],
    ["verifyOtp", "backend 400: OTP not requested", "otp", "That code expired — request a new one.", true],
    ["verifyOtp", "backend 400: Invalid code", "otp", "Incorrect code — check the digits and try again.", false],
    ["verifyOtp", "network error: reset", "otp", "Couldn’t verify: Can't reach Fennick. Check your connection and try again.", false],
    ["signup", "backend 409: user already exists", "form", "An account with this email already exists — sign in instead.", false],
    ["signup", "backend 422: password too weak", "password", "That password doesn’t meet the requirements.", false],
    ["signup", "backend 429: Too Many Requests", "form", "Too many attempts — wait a moment and try again.", false],
    ["signup", 'backend 400: {"detail":"Referral code unknown"}', "form", "Couldn’t create your account: Referral code unknown", false],
    ["requestReset", "backend 404: ", "email", "No account found with this email.", false],
    ["requestReset", "backend 400: No account for that address", "email", "No account found with this email.", false],
    ["requestReset", "backend 429: ", "email", "Too many requests — wait a moment and try again.", false],
    ["requestReset", "network error: refused", "email", "Couldn’t send a reset code: Can't reach Fennick. Check your connection and try again.", false],
    ["resetPassword", "backend 400: Code EXPIRED", "otp", "That code is invalid or expired — request a new one.", true],
    ["resetPassword", "backend 429: too many", "otp", "That code is invalid or expired — request a new one.", true],
    ["resetPassword", "backend 500: ", "otp", "Couldn’t reset your password: Something went wrong. Please try again.", false],
  ] as const)("maps a %s failure %j", (flow, text, key, message, clearsCode) => {
    expect(FAILURES[flow](text)).toEqual({ key, message, clearsCode });
  });

  it.each([
    ["google_login_cancelled", "info", "Google sign-in cancelled."],
    ["google_login_timeout", "info", "Google sign-in timed out — try again."],
    ["google_desktop_unconfigured", "error", "Google sign-in isn’t available on this build."],
    ["loopback bind failed: in use", "error", "Google sign-in failed: loopback bind failed: in use"],
    [
      `could not open https://accounts.example.test/o/oauth2/v2/auth?client_id=${"x".repeat(300)}&state=abc in the browser`,
      "error",
      "Google sign-in failed: could not open the sign-in page in the browser",
    ],
    [`io error: ${"y".repeat(400)}`, "error", `Google sign-in failed: io error: ${"y".repeat(109)}…`],
  ])("tells a Google failure %j as a toast", (text, kind, message) => {
    expect(googleFailure(text)).toEqual({ kind, message });
  });

  it("tells a failed resend as a toast", () => {
    expect(resendFailure("backend 429: ")).toBe("Too many requests — wait a moment.");
    expect(resendFailure("network error: x")).toBe("Couldn’t resend the code — try again shortly.");
  });
});
