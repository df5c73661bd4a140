import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { SessionClaims } from "../../src/api/types";
import { SignInScreen } from "../../src/screens/signin/SignInScreen";
import { renderPage, toasts } from "./harness";
import { fake } from "./setup";

const CLAIMS: SessionClaims = { role: "photographer", user_id: "u-1" };

function open(googleAvailable = true) {
  const onSignedIn = vi.fn<(claims: SessionClaims) => void>();
  renderPage(<SignInScreen onSignedIn={onSignedIn} googleAvailable={googleAvailable} />);
  return { onSignedIn, user: userEvent.setup() };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const field = (name: string | RegExp) => screen.getByLabelText(name);
const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);
/** The error a field is marked with: the text its aria-describedby names, once it is marked invalid. */
const errorOf = (name: string | RegExp) => {
  const control = field(name);
  if (control.getAttribute("aria-invalid") !== "true") return null;
  return document.getElementById(control.getAttribute("aria-describedby") ?? "")?.textContent ?? null;
};

describe("sign-in screen", () => {
  it("signs in by e-mail with the trimmed address and the password as typed, after checking both", async () => {
    const { onSignedIn, user } = open();
    await user.click(button("Email"));
    expect(button("Email").getAttribute("aria-pressed")).toBe("true");
    expect(document.activeElement).toBe(field(/^Email/));
    await user.click(button("Sign in"));
    expect(alerts()).toEqual(["Enter a valid email address.", "Enter your password."]);
    expect([errorOf(/^Email/), errorOf("Password")]).toEqual(["Enter a valid email address.", "Enter your password."]);
    expect(fake.calls.filter((c) => c.cmd === "login_email")).toEqual([]);

    fake.reply("login_email", CLAIMS);
    await user.type(field(/^Email/), "  ana@studio.test ");
    await user.type(field("Password"), " pw with blanks {Enter}");
    expect(fake.callsOf("login_email")).toEqual([{ email: "ana@studio.test", password: " pw with blanks " }]);
    expect(onSignedIn).toHaveBeenCalledWith(CLAIMS);
    // The answer lands after typing ends, so the cleared field is drawn a moment later.
    await waitFor(() => expect(field("Password")).toHaveProperty("value", ""));
  });

  it("shows the sign-in failure of the service, and the password toggle", async () => {
    const { onSignedIn, user } = open();
    await user.click(button("Email"));
    fake.fail("login_email", 'backend 401: {"detail":"bad credentials"}');
    await user.type(field(/^Email/), "ana@studio.test");
    await user.type(field("Password"), "secret1");
    expect(field("Password").getAttribute("type")).toBe("password");
    await user.click(button("Show password"));
    expect(field("Password").getAttribute("type")).toBe("text");
    expect(button("Hide password").getAttribute("aria-pressed")).toBe("true");
    await user.click(button("Sign in"));
    await waitFor(() => expect(alerts()).toEqual(["Invalid email or password."]));
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(field("Password")).toHaveProperty("value", "secret1");
  });

  it("sends a phone code to the normalised number, counts down, and verifies a short code", async () => {
    const { onSignedIn, user } = open();
    await user.click(button("Send code"));
    expect(alerts()).toEqual(["Include your country code, e.g. +91 98765 43210"]);
    expect(errorOf(/^Phone number/)).toBe("Include your country code, e.g. +91 98765 43210");
    expect(fake.callsOf("request_otp")).toEqual([]);

    fake.reply("request_otp", { expires_in: 300, resend_available_in: 90 });
    await user.clear(field(/^Phone number/));
    await user.type(field(/^Phone number/), "(987) 654-3210{Enter}");
    expect(fake.callsOf("request_otp")).toEqual([{ phone: "+919876543210" }]);
    await waitFor(() => expect(toasts()).toEqual(["We texted you a 6-digit code."]));
    expect((await screen.findByText("+919876543210")).tagName).toBe("STRONG");
    expect(await screen.findByText("Resend code in 1:30")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Resend code" })).toBeNull();

    await user.type(field(/^Verification code/), "12a3");
    await user.click(button("Verify & sign in"));
    expect(alerts()).toEqual(["Enter the 6-digit code."]);
    expect(errorOf(/^Verification code/)).toBe("Enter the 6-digit code.");
    fake.fail("verify_otp", "backend 400: code expired");
    await user.type(field(/^Verification code/), "4");
    await user.click(button("Verify & sign in"));
    expect(fake.callsOf("verify_otp")).toEqual([{ phone: "+919876543210", otp: "1234" }]);
    await waitFor(() => expect(alerts()).toEqual(["That code expired — request a new one."]));
    await waitFor(() => expect(field(/^Verification code/)).toHaveProperty("value", ""));

    fake.reply("verify_otp", CLAIMS);
    await user.type(field(/^Verification code/), "98765{Enter}");
    expect(onSignedIn).toHaveBeenCalledWith(CLAIMS);

    await user.click(button("Change"));
    expect(field(/^Phone number/)).toHaveProperty("value", "+919876543210");
  });

  it("after a reset whose automatic sign-in fails, says the password changed and shows the e-mail form", async () => {
    const { onSignedIn, user } = open();
    await user.click(button("Email"));
    await user.click(button("Forgot password?"));
    expect(screen.getByRole("heading", { name: "Reset your password" })).toBeTruthy();
    fake.reply("request_password_reset", { expires_in: 600, resend_available_in: 0 });
    await user.type(field(/^Email/), " ana@studio.test {Enter}");
    expect(fake.callsOf("request_password_reset")).toEqual([{ email: "ana@studio.test" }]);
    expect(await screen.findByText("Resend code in 0:30")).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(field(/^Reset code/)));

    await user.type(field(/^New password/), "abcdefgh");
    await user.type(field(/^Reset code/), "123");
    await user.click(button("Reset password"));
    expect(alerts()).toEqual(["Enter the code we sent.", "Include at least one number."]);
    expect([errorOf(/^Reset code/), errorOf(/^New password/)]).toEqual(["Enter the code we sent.", "Include at least one number."]);

    fake.reply("reset_password", null);
    fake.fail("login_email", "network error: connection refused");
    await user.type(field(/^Reset code/), "456");
    await user.type(field(/^New password/), "9{Enter}");
    expect(fake.callsOf("reset_password")).toEqual([{ email: "ana@studio.test", otp: "123456", password: "abcdefgh9" }]);
    expect(fake.callsOf("login_email")).toEqual([{ email: "ana@studio.test", password: "abcdefgh9" }]);
    expect(onSignedIn).not.toHaveBeenCalled();
    await waitFor(() => expect(toasts()).toContain("Password updated — please sign in."));
    expect(await screen.findByRole("heading", { name: "Welcome back" })).toBeTruthy();
    expect(button("Email").getAttribute("aria-pressed")).toBe("true");
    expect(field(/^Email/)).toHaveProperty("value", "ana@studio.test");
    expect(field("Password")).toHaveProperty("value", "");
    expect(alerts()).toEqual([]);
  });

  it("signs a new account up with blank optional values sent as null, after collecting every error", async () => {
    const { onSignedIn, user } = open();
    await user.click(button("Create account"));
    expect(document.activeElement).toBe(field(/^Full name/));
    await user.click(button("Create account"));
    expect(alerts()).toEqual(["Enter a valid email address.", "Use at least 8 characters.", "Please accept the Terms to continue."]);
    expect([errorOf(/^Email/), errorOf(/^Password/)]).toEqual(["Enter a valid email address.", "Use at least 8 characters."]);

    fake.reply("signup_email", CLAIMS);
    await user.type(field(/^Full name/), "   ");
    await user.type(field(/^Email/), "new@studio.test");
    await user.type(field(/^Password/), "abcdefg1");
    await user.click(screen.getByRole("checkbox"));
    await user.click(button("Create account"));
    expect(fake.callsOf("signup_email")).toEqual([
      { fullName: null, email: "new@studio.test", password: "abcdefg1", referralCode: null },
    ]);
    expect(onSignedIn).toHaveBeenCalledWith(CLAIMS);
  });

  it("shows the site's page under a 48 px bar and comes back to the form exactly as it was", async () => {
    const { user } = open();
    await user.click(button("Send code"));
    fake.reply("content_navigate", null);
    fake.fail("content_hide", "whatever");
    await user.click(button("Sign in with Apple"));
    expect(fake.callsOf("content_navigate")).toEqual([{ path: "/login", left: 0, top: 48 }]);
    // The site's page takes the screen once the host has shown it.
    await waitFor(() => expect(screen.queryByRole("heading")).toBeNull());
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Other sign-in options"]);

    await user.click(button("Other sign-in options"));
    expect(fake.callsOf("content_hide")).toEqual([{}]);
    await waitFor(() => expect(alerts()).toEqual(["Include your country code, e.g. +91 98765 43210"]));
    expect(field(/^Phone number/)).toHaveProperty("value", "+91 ");

    fake.fail("content_navigate", "navigate failed: x");
    await user.click(button("Sign in with Apple"));
    // The refusal settles after the click has returned, so its toast renders later.
    await waitFor(() => expect(toasts()).toContain("Couldn’t open the Apple sign-in window."));
    expect(screen.getByRole("heading", { name: "Welcome back" })).toBeTruthy();
  });

  it("offers Google only when it is available, and the site's page always", () => {
    open(false);
    expect(screen.queryByRole("button", { name: /Google/ })).toBeNull();
    expect(button("Sign in with Apple")).toBeTruthy();
  });

  it("shows the Google sign-in link to copy when no browser could be opened, until the sign-in ends", async () => {
    const { onSignedIn, user } = open();
    let finish!: (claims: SessionClaims) => void;
    fake.handle("google_login", () => new Promise((resolve) => (finish = resolve)));
    await user.click(button("Continue with Google"));
    const link = "http://127.0.0.1:4000/google/o/oauth2/v2/auth?client_id=c&state=s";
    await act(async () => fake.emit("google://sign-in-link", { url: link }));
    expect(document.querySelector(".auth-link")?.textContent).toContain("No browser could be opened.");
    expect(screen.getByLabelText<HTMLInputElement>("Google sign-in link").value).toBe(link);
    await user.click(button("Copy link"));
    expect(await navigator.clipboard.readText()).toBe(link);
    await act(async () => finish(CLAIMS));
    expect(onSignedIn).toHaveBeenCalledWith(CLAIMS);
    expect(screen.queryByLabelText("Google sign-in link")).toBeNull();
  });

  it("waits for Google in the browser and tells each outcome", async () => {
    const { onSignedIn, user } = open();
    let finish!: (claims: SessionClaims) => void;
    let refuse!: (text: string) => void;
    fake.handle("google_login", () => new Promise((resolve, reject) => ((finish = resolve), (refuse = reject))));
    await user.click(button("Continue with Google"));
    const waiting = button("Waiting for browser…");
    expect(waiting).toHaveProperty("disabled", true);
    expect(waiting.getAttribute("aria-busy")).toBe("true");
    expect(within(waiting).queryByText("Continue with Google")).toBeNull();
    await act(async () => refuse("google_login_cancelled"));
    expect(toasts()).toEqual(["Google sign-in cancelled."]);

    await user.click(button("Continue with Google"));
    await act(async () => finish(CLAIMS));
    expect(onSignedIn).toHaveBeenCalledWith(CLAIMS);
    expect(fake.callsOf("google_login")).toHaveLength(2);
  });
});
