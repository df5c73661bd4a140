// The sign-in screen's state and its flows: e-mail and password, phone codes, sign-up, password
// reset, Google in the system browser and the site's own page in the content view. Every path
// that signs in ends in `onSignedIn`; the screen keeps no session of its own.
import { useCallback, useRef, useState, type FormEvent } from "react";
import {
  googleLogin,
  loginEmail,
  requestOtp,
  requestPasswordReset,
  resetPassword,
  signupEmail,
  verifyOtp,
} from "../../api/commands";
import { hideSiteView, showSiteLogin } from "../../api/site";
import type { SessionClaims } from "../../api/types";
import { listen } from "../../native";
import { useToast } from "../../toast/ToastProvider";
import {
  DEFAULT_PHONE_PREFIX,
  FAILURES,
  googleFailure,
  isCode,
  isEmail,
  isPhone,
  normalizePhone,
  passwordProblem,
  PHONE_HINT,
  resendFailure,
  resendWait,
  type FlowFailure,
  type FormErrors,
} from "./rules";
import { useCountdown } from "./useCountdown";

export type Mode = "signin" | "signup" | "reset" | "apple";
export type Method = "phone" | "email";
export type Step = "request" | "verify";

const submitted = (e?: FormEvent) => e?.preventDefault();

/** What the host sends when no browser opened: the sign-in page's address, to copy into one. */
export const GOOGLE_LINK_EVENT = "google://sign-in-link";

export function useSignInFlows(onSignedIn: (claims: SessionClaims) => void) {
  const { notify } = useToast();
  const { remaining, arm } = useCountdown();
  const [mode, setMode] = useState<Mode>("signin");
  const [method, setMethodState] = useState<Method>("phone");
  const [phoneStep, setPhoneStep] = useState<Step>("request");
  const [resetStep, setResetStep] = useState<Step>("request");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [fullName, setFullName] = useState("");
  const [referral, setReferral] = useState("");
  const [otp, setOtp] = useState("");
  const [newPassword, setNewPassword] = useState("");
  const [phone, setPhone] = useState(DEFAULT_PHONE_PREFIX);
  const [agree, setAgree] = useState(false);
  const [busy, setBusy] = useState(false);
  const [googleWaiting, setGoogleWaiting] = useState(false);
  // The sign-in page's address, when the host could open no browser for it.
  const [googleLink, setGoogleLink] = useState<string | null>(null);
  const googleRunning = useRef(false);
  const [errors, setErrors] = useState<FormErrors>({});

  const fail = (failure: FlowFailure) => {
    setErrors({ [failure.key]: failure.message });
    if (failure.clearsCode) setOtp("");
  };

  /**
   * Runs one form request: errors cleared, `busy` set for its length, and a failure shown as the
   * flow's table says.
   */
  const run = async (failures: (failure: unknown) => FlowFailure, request: () => Promise<void>) => {
    setErrors({});
    setBusy(true);
    try {
      await request();
    } catch (failure) {
      fail(failures(failure));
    } finally {
      setBusy(false);
    }
  };

  const switchMode = useCallback((next: Exclude<Mode, "apple">) => {
    setErrors({});
    setPassword("");
    setNewPassword("");
    setOtp("");
    if (next !== "reset") setResetStep("request");
    setMode(next);
  }, []);

  const setMethod = (next: Method) => {
    setErrors({});
    setMethodState(next);
  };

  const signInEmail = (e?: FormEvent) => {
    submitted(e);
    const found: FormErrors = {};
    if (!isEmail(email)) found.email = "Enter a valid email address.";
    if (!password) found.password = "Enter your password.";
    if (Object.keys(found).length) return setErrors(found);
    return run(FAILURES.login, async () => {
      const claims = await loginEmail(email.trim(), password);
      setPassword("");
      onSignedIn(claims);
    });
  };

  const sendCode = (e?: FormEvent) => {
    submitted(e);
    const normalized = normalizePhone(phone);
    if (!isPhone(normalized)) return setErrors({ phone: PHONE_HINT });
    setPhone(normalized);
    return run(FAILURES.requestOtp, async () => {
      const challenge = await requestOtp(normalized);
      arm(resendWait(challenge?.resend_available_in));
      setPhoneStep("verify");
      setOtp("");
      notify("success", "We texted you a 6-digit code.");
    });
  };

  // Not a form request: it leaves `busy` alone and may overlap a verification.
  const resendCode = async () => {
    if (remaining > 0 || busy) return;
    try {
      const challenge = await requestOtp(normalizePhone(phone));
      arm(resendWait(challenge?.resend_available_in));
      setOtp("");
      setErrors({});
      notify("success", "New code sent.");
    } catch (failure) {
      notify("error", resendFailure(failure));
    }
  };

  const verifyCode = (e?: FormEvent) => {
    submitted(e);
    const code = otp.trim();
    if (!isCode(code)) return setErrors({ otp: "Enter the 6-digit code." });
    return run(FAILURES.verifyOtp, async () => {
      const claims = await verifyOtp(normalizePhone(phone), code);
      setOtp("");
      onSignedIn(claims);
    });
  };

  const changePhone = () => {
    setPhoneStep("request");
    setErrors({});
  };

  const signUp = (e?: FormEvent) => {
    submitted(e);
    const found: FormErrors = {};
    if (!isEmail(email)) found.email = "Enter a valid email address.";
    const weak = passwordProblem(password);
    if (weak) found.password = weak;
    if (!agree) found.agree = "Please accept the Terms to continue.";
    if (Object.keys(found).length) return setErrors(found);
    return run(FAILURES.signup, async () => {
      const claims = await signupEmail({
        fullName: fullName.trim() || null,
        email: email.trim(),
        password,
        referralCode: referral.trim() || null,
      });
      setPassword("");
      onSignedIn(claims);
    });
  };

  const sendResetCode = (e?: FormEvent) => {
    submitted(e);
    if (!isEmail(email)) return setErrors({ email: "Enter the email on your account." });
    return run(FAILURES.requestReset, async () => {
      const challenge = await requestPasswordReset(email.trim());
      arm(resendWait(challenge?.resend_available_in));
      setResetStep("verify");
      setOtp("");
      setNewPassword("");
      notify("success", "We emailed you a reset code.");
    });
  };

  const setNewPasswordAndSignIn = (e?: FormEvent) => {
    submitted(e);
    const code = otp.trim();
    const found: FormErrors = {};
    if (!isCode(code)) found.otp = "Enter the code we sent.";
    const weak = passwordProblem(newPassword);
    if (weak) found.newPassword = weak;
    if (Object.keys(found).length) return setErrors(found);
    return run(FAILURES.resetPassword, async () => {
      await resetPassword(email.trim(), code, newPassword);
      try {
        const claims = await loginEmail(email.trim(), newPassword);
        setNewPassword("");
        setPassword("");
        onSignedIn(claims);
      } catch {
        // The new password is in force all the same: say so and offer the e-mail form.
        setNewPassword("");
        notify("success", "Password updated — please sign in.");
        switchMode("signin");
        setMethodState("email");
      }
    });
  };

  const google = async () => {
    if (googleRunning.current) return;
    googleRunning.current = true;
    setGoogleWaiting(true);
    const stopLink = await listen<{ url: string }>(GOOGLE_LINK_EVENT, (e) => setGoogleLink(e.payload.url)).catch(() => null);
    try {
      onSignedIn(await googleLogin());
    } catch (failure) {
      const toast = googleFailure(failure);
      notify(toast.kind, toast.message);
    } finally {
      stopLink?.();
      googleRunning.current = false;
      setGoogleWaiting(false);
      setGoogleLink(null);
    }
  };

  const openSiteLogin = async () => {
    try {
      await showSiteLogin();
      setMode("apple");
    } catch {
      notify("error", "Couldn’t open the Apple sign-in window.");
    }
  };

  const leaveSiteLogin = async () => {
    try {
      await hideSiteView();
    } catch {
      // Hidden or not, the other options come back.
    }
    setMode("signin");
  };

  return {
    mode,
    method,
    phoneStep,
    resetStep,
    values: { email, password, fullName, referral, otp, newPassword, phone, agree },
    set: { setEmail, setPassword, setFullName, setReferral, setOtp, setNewPassword, setPhone, setAgree },
    busy,
    googleWaiting,
    googleLink,
    errors,
    remaining,
    actions: {
      switchMode,
      setMethod,
      signInEmail,
      sendCode,
      resendCode,
      verifyCode,
      changePhone,
      signUp,
      sendResetCode,
      setNewPasswordAndSignIn,
      google,
      openSiteLogin,
      leaveSiteLogin,
    },
  };
}

export type SignInFlows = ReturnType<typeof useSignInFlows>;
