// The screen shown whenever nobody is signed in: phone codes, e-mail and password, Google in
// the system browser, the site's own sign-in page, sign-up and password reset.
import { useId, type FormEvent, type ReactNode } from "react";
import type { SessionClaims } from "../../api/types";
import { Button, Field, IconArrowLeft, Input } from "../../kit";
import { AppleMark, GoogleMark } from "./marks";
import { PasswordField } from "./PasswordField";
import { codeDigits, formatWait, PHONE_EXAMPLE, PHONE_HINT } from "./rules";
import { useSignInFlows, type SignInFlows } from "./useSignInFlows";
import "./signin.css";

export interface SignInScreenProps {
  onSignedIn: (claims: SessionClaims) => void;
  googleAvailable: boolean;
}

const PASSWORD_HINT = "At least 8 characters, with a letter and a number.";

const submitWith = (action: (e: FormEvent) => unknown) => (e: FormEvent) => {
  void action(e);
};

export function SignInScreen({ onSignedIn, googleAvailable }: SignInScreenProps) {
  const flows = useSignInFlows(onSignedIn);

  if (flows.mode === "apple") {
    return (
      <div className="auth-applebar">
        <Button variant="ghost" icon={<IconArrowLeft size={17} />} onClick={() => void flows.actions.leaveSiteLogin()}>
          Other sign-in options
        </Button>
      </div>
    );
  }

  return (
    <div className="auth">
      <div className="auth-panel">
        <div className="auth-brand">
          <img className="auth-logo" src="/fennick-logo.png" width={54} height={54} alt="" />
          <div className="auth-name">Fennick</div>
          <div className="auth-tag">Studio</div>
        </div>
        {flows.mode === "signin" && <SignInMode flows={flows} googleAvailable={googleAvailable} />}
        {flows.mode === "signup" && <SignUpMode flows={flows} />}
        {flows.mode === "reset" && <ResetMode flows={flows} />}
      </div>
    </div>
  );
}

function Head({ title, sub }: { title: string; sub: string }) {
  return (
    <div className="auth-head">
      <h1 className="auth-title">{title}</h1>
      <p className="auth-sub">{sub}</p>
    </div>
  );
}

function ErrorBox({ text }: { text?: string }) {
  return text ? (
    <div className="auth-error" role="alert">
      {text}
    </div>
  ) : null;
}

function Submit({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <Button type="submit" variant="primary" size="lg" block loading={busy}>
      {children}
    </Button>
  );
}

function Foot({ text, link, onClick }: { text?: string; link: string; onClick: () => void }) {
  return (
    <p className="auth-foot">
      {text && `${text} `}
      <button type="button" className="link-more" onClick={onClick}>
        {link}
      </button>
    </p>
  );
}

function CodeInput({ flows }: { flows: SignInFlows }) {
  return (
    <Input
      className="auth-otp"
      inputMode="numeric"
      autoComplete="one-time-code"
      maxLength={6}
      placeholder="123456"
      autoFocus
      disabled={flows.busy}
      value={flows.values.otp}
      onChange={(e) => flows.set.setOtp(codeDigits(e.target.value))}
    />
  );
}

function ResendLine({ flows, onResend }: { flows: SignInFlows; onResend: () => void }) {
  return flows.remaining > 0 ? (
    <p className="auth-note">Resend code in {formatWait(flows.remaining)}</p>
  ) : (
    <p className="auth-note">
      <button type="button" className="link-more" disabled={flows.busy} onClick={onResend}>
        Resend code
      </button>
    </p>
  );
}

function EmailInput({ flows, first = true }: { flows: SignInFlows; first?: boolean }) {
  return (
    <Input
      type="email"
      inputMode="email"
      autoComplete="username"
      placeholder="you@studio.com"
      autoFocus={first}
      disabled={flows.busy}
      value={flows.values.email}
      onChange={(e) => flows.set.setEmail(e.target.value)}
    />
  );
}

function SignInMode({ flows, googleAvailable }: { flows: SignInFlows; googleAvailable: boolean }) {
  const { method, busy, actions } = flows;
  return (
    <>
      <Head title="Welcome back" sub="Sign in to open your studio desk." />
      <div className="auth-seg" role="group" aria-label="Sign-in method">
        {(["phone", "email"] as const).map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={method === m}
            className={method === m ? "is-active" : undefined}
            onClick={() => actions.setMethod(m)}
          >
            {m === "phone" ? "Phone" : "Email"}
          </button>
        ))}
      </div>
      {method === "email" ? <EmailForm flows={flows} /> : flows.phoneStep === "request" ? <PhoneForm flows={flows} /> : <VerifyForm flows={flows} />}
      <div className="auth-or">or</div>
      {googleAvailable && (
        <Button
          size="lg"
          block
          className="auth-social"
          loading={flows.googleWaiting}
          aria-busy={flows.googleWaiting}
          disabled={busy}
          icon={<GoogleMark />}
          onClick={() => void actions.google()}
        >
          {flows.googleWaiting ? "Waiting for browser…" : "Continue with Google"}
        </Button>
      )}
      <Button size="lg" block className="auth-social auth-apple" disabled={busy} icon={<AppleMark />} onClick={() => void actions.openSiteLogin()}>
        Sign in with Apple
      </Button>
      <p className="auth-note">Apple opens a secure sign-in window.</p>
      <Foot text="New to Fennick?" link="Create account" onClick={() => actions.switchMode("signup")} />
    </>
  );
}

function EmailForm({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions } = flows;
  const passwordLabel = useId();
  return (
    <form className="auth-form" onSubmit={submitWith(actions.signInEmail)} noValidate>
      <Field label="Email" error={errors.email}>
        <EmailInput flows={flows} />
      </Field>
      <div className="field">
        <div className="auth-label-row">
          <span className="field-label" id={passwordLabel}>
            Password
          </span>
          <button type="button" className="link-more" disabled={busy} onClick={() => actions.switchMode("reset")}>
            Forgot password?
          </button>
        </div>
        <Field error={errors.password}>
          <PasswordField
            aria-labelledby={passwordLabel}
            autoComplete="current-password"
            placeholder="Your password"
            disabled={busy}
            value={values.password}
            onChange={(e) => set.setPassword(e.target.value)}
          />
        </Field>
      </div>
      <ErrorBox text={errors.form} />
      <Submit busy={busy}>Sign in</Submit>
    </form>
  );
}

function PhoneForm({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions } = flows;
  return (
    <form className="auth-form" onSubmit={submitWith(actions.sendCode)} noValidate>
      <Field label="Phone number" hint={PHONE_HINT} error={errors.phone}>
        <Input
          type="tel"
          inputMode="tel"
          autoComplete="tel"
          placeholder={PHONE_EXAMPLE}
          autoFocus
          disabled={busy}
          value={values.phone}
          onChange={(e) => set.setPhone(e.target.value)}
        />
      </Field>
      <Submit busy={busy}>Send code</Submit>
    </form>
  );
}

function VerifyForm({ flows }: { flows: SignInFlows }) {
  const { values, errors, busy, actions } = flows;
  return (
    <form className="auth-form" onSubmit={submitWith(actions.verifyCode)} noValidate>
      <p className="auth-note">
        Code sent to <strong>{values.phone.trim()}</strong> ·{" "}
        <button type="button" className="link-more" disabled={busy} onClick={actions.changePhone}>
          Change
        </button>
      </p>
      <Field label="Verification code" error={errors.otp}>
        <CodeInput flows={flows} />
      </Field>
      <ResendLine flows={flows} onResend={() => void actions.resendCode()} />
      <Submit busy={busy}>Verify &amp; sign in</Submit>
    </form>
  );
}

function SignUpMode({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions } = flows;
  return (
    <>
      <Head title="Create your account" sub="Start delivering photos in minutes." />
      <form className="auth-form" onSubmit={submitWith(actions.signUp)} noValidate>
        <Field label="Full name" hint="Optional">
          <Input
            autoComplete="name"
            placeholder="Your name"
            autoFocus
            disabled={busy}
            value={values.fullName}
            onChange={(e) => set.setFullName(e.target.value)}
          />
        </Field>
        <Field label="Email" error={errors.email}>
          <EmailInput flows={flows} first={false} />
        </Field>
        <Field label="Password" hint={PASSWORD_HINT} error={errors.password}>
          <PasswordField
            autoComplete="new-password"
            placeholder="Create a password"
            disabled={busy}
            value={values.password}
            onChange={(e) => set.setPassword(e.target.value)}
          />
        </Field>
        <Field label="Referral code" hint="Optional">
          <Input placeholder="Have a code?" disabled={busy} value={values.referral} onChange={(e) => set.setReferral(e.target.value)} />
        </Field>
        <label className="auth-check">
          <input type="checkbox" disabled={busy} checked={values.agree} onChange={(e) => set.setAgree(e.target.checked)} />
          <span>I agree to the Fennick Terms of Service and Privacy Policy.</span>
        </label>
        <ErrorBox text={errors.agree} />
        <ErrorBox text={errors.form} />
        <Submit busy={busy}>Create account</Submit>
      </form>
      <Foot text="Already have an account?" link="Sign in" onClick={() => actions.switchMode("signin")} />
    </>
  );
}

function ResetMode({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions, resetStep } = flows;
  const sub = resetStep === "request" ? "We’ll email you a code to set a new password." : "Enter the code and choose a new password.";
  return (
    <>
      <Head title="Reset your password" sub={sub} />
      {resetStep === "request" ? (
        <form className="auth-form" onSubmit={submitWith(actions.sendResetCode)} noValidate>
          <Field label="Email" error={errors.email}>
            <EmailInput flows={flows} />
          </Field>
          <Submit busy={busy}>Send reset code</Submit>
        </form>
      ) : (
        <form className="auth-form" onSubmit={submitWith(actions.setNewPasswordAndSignIn)} noValidate>
          <p className="auth-note">
            Code sent to <strong>{values.email.trim()}</strong>
          </p>
          <Field label="Reset code" error={errors.otp}>
            <CodeInput flows={flows} />
          </Field>
          <Field label="New password" hint={PASSWORD_HINT} error={errors.newPassword}>
            <PasswordField
              autoComplete="new-password"
              placeholder="New password"
              disabled={busy}
              value={values.newPassword}
              onChange={(e) => set.setNewPassword(e.target.value)}
            />
          </Field>
          <ResendLine flows={flows} onResend={() => void actions.sendResetCode()} />
          {/* This step has no e-mail field: a failed resend shows its message here. */}
          <ErrorBox text={errors.email} />
          <Submit busy={busy}>Reset password</Submit>
        </form>
      )}
      <Foot link="Back to sign in" onClick={() => actions.switchMode("signin")} />
    </>
  );
}
