// The screen shown whenever nobody is signed in: phone codes, e-mail and password, Google in
// the system browser, the site's own sign-in page, sign-up and password reset.
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { copyToClipboard } from "../../api/dom";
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

interface AuthFormProps {
  busy: boolean;
  onSubmit: (e: FormEvent) => unknown;
  /** The submit button's words. */
  submit: ReactNode;
  children: ReactNode;
}

/** A form of the screen: its fields, then the submit button. The flows check the fields, not the browser. */
function AuthForm({ busy, onSubmit, submit, children }: AuthFormProps) {
  return (
    <form className="auth-form" onSubmit={(e) => void onSubmit(e)} noValidate>
      {children}
      <Button type="submit" variant="primary" size="lg" block loading={busy}>
        {submit}
      </Button>
    </form>
  );
}

// The fields below put their control straight into `Field`, which ties the hint or error to it.

function EmailField({ flows, first = true }: { flows: SignInFlows; first?: boolean }) {
  return (
    <Field label="Email" error={flows.errors.email}>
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
    </Field>
  );
}

interface NewPasswordProps {
  flows: SignInFlows;
  field: "password" | "newPassword";
  label: string;
  placeholder: string;
}

/** A password being chosen: at sign-up, or the new one of a reset. */
function NewPasswordField({ flows, field, label, placeholder }: NewPasswordProps) {
  const setValue = field === "password" ? flows.set.setPassword : flows.set.setNewPassword;
  return (
    <Field label={label} hint={PASSWORD_HINT} error={flows.errors[field]}>
      <PasswordField
        autoComplete="new-password"
        placeholder={placeholder}
        disabled={flows.busy}
        value={flows.values[field]}
        onChange={(e) => setValue(e.target.value)}
      />
    </Field>
  );
}

interface CodeFormProps extends Omit<AuthFormProps, "busy" | "children"> {
  flows: SignInFlows;
  /** Where the code went. */
  sentTo: string;
  /** Offers to go back and send the code elsewhere. */
  changeSentTo?: () => void;
  codeLabel: string;
  onResend: () => void;
  /** Where a failed resend says why, when no field of this step owns that message. */
  resendError?: string;
  /** Fields between the code and the resend. */
  children?: ReactNode;
}

/** The step after a code was sent: where it went, the code, any further fields, and the resend. */
function CodeForm({ flows, sentTo, changeSentTo, codeLabel, onResend, resendError, children, ...form }: CodeFormProps) {
  const { busy, values, errors, remaining } = flows;
  return (
    <AuthForm busy={busy} {...form}>
      <p className="auth-note">
        Code sent to <strong>{sentTo}</strong>
        {changeSentTo && (
          <>
            {" · "}
            <button type="button" className="link-more" disabled={busy} onClick={changeSentTo}>
              Change
            </button>
          </>
        )}
      </p>
      <Field label={codeLabel} error={errors.otp}>
        <Input
          className="auth-otp"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={6}
          placeholder="123456"
          autoFocus
          disabled={busy}
          value={values.otp}
          onChange={(e) => flows.set.setOtp(codeDigits(e.target.value))}
        />
      </Field>
      {children}
      {remaining > 0 ? (
        <p className="auth-note">Resend code in {formatWait(remaining)}</p>
      ) : (
        <p className="auth-note">
          <button type="button" className="link-more" disabled={busy} onClick={onResend}>
            Resend code
          </button>
        </p>
      )}
      <ErrorBox text={resendError} />
    </AuthForm>
  );
}

/** No browser could be opened: the link to open in one, where the sign-in then goes on. */
function GoogleLink({ url }: { url: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <div className="auth-link" role="status">
      <p>No browser could be opened. Open this sign-in link in a browser on this computer:</p>
      <input className="input" readOnly aria-label="Google sign-in link" value={url} onFocus={(e) => e.currentTarget.select()} />
      <Button size="sm" onClick={() => void copyToClipboard(url).then(setCopied)}>
        {copied ? "Copied" : "Copy link"}
      </Button>
    </div>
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
      {flows.googleLink && <GoogleLink url={flows.googleLink} />}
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
    <AuthForm busy={busy} onSubmit={actions.signInEmail} submit="Sign in">
      <EmailField flows={flows} />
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
    </AuthForm>
  );
}

function PhoneForm({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions } = flows;
  return (
    <AuthForm busy={busy} onSubmit={actions.sendCode} submit="Send code">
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
    </AuthForm>
  );
}

function VerifyForm({ flows }: { flows: SignInFlows }) {
  const { actions } = flows;
  return (
    <CodeForm
      flows={flows}
      sentTo={flows.values.phone.trim()}
      changeSentTo={actions.changePhone}
      codeLabel="Verification code"
      onResend={() => void actions.resendCode()}
      onSubmit={actions.verifyCode}
      submit="Verify & sign in"
    />
  );
}

function SignUpMode({ flows }: { flows: SignInFlows }) {
  const { values, set, errors, busy, actions } = flows;
  return (
    <>
      <Head title="Create your account" sub="Start delivering photos in minutes." />
      <AuthForm busy={busy} onSubmit={actions.signUp} submit="Create account">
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
        <EmailField flows={flows} first={false} />
        <NewPasswordField flows={flows} field="password" label="Password" placeholder="Create a password" />
        <Field label="Referral code" hint="Optional">
          <Input placeholder="Have a code?" disabled={busy} value={values.referral} onChange={(e) => set.setReferral(e.target.value)} />
        </Field>
        <label className="auth-check">
          <input type="checkbox" disabled={busy} checked={values.agree} onChange={(e) => set.setAgree(e.target.checked)} />
          <span>I agree to the Fennick Terms of Service and Privacy Policy.</span>
        </label>
        <ErrorBox text={errors.agree} />
        <ErrorBox text={errors.form} />
      </AuthForm>
      <Foot text="Already have an account?" link="Sign in" onClick={() => actions.switchMode("signin")} />
    </>
  );
}

function ResetMode({ flows }: { flows: SignInFlows }) {
  const { values, errors, busy, actions, resetStep } = flows;
  const sub = resetStep === "request" ? "We’ll email you a code to set a new password." : "Enter the code and choose a new password.";
  return (
    <>
      <Head title="Reset your password" sub={sub} />
      {resetStep === "request" ? (
        <AuthForm busy={busy} onSubmit={actions.sendResetCode} submit="Send reset code">
          <EmailField flows={flows} />
        </AuthForm>
      ) : (
        <CodeForm
          flows={flows}
          sentTo={values.email.trim()}
          codeLabel="Reset code"
          onResend={() => void actions.sendResetCode()}
          onSubmit={actions.setNewPasswordAndSignIn}
          submit="Reset password"
          resendError={errors.email}
        >
          <NewPasswordField flows={flows} field="newPassword" label="New password" placeholder="New password" />
        </CodeForm>
      )}
      <Foot link="Back to sign in" onClick={() => actions.switchMode("signin")} />
    </>
  );
}
