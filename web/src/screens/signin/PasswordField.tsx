// A password input with a toggle that shows or hides the characters.
import { useState, type InputHTMLAttributes } from "react";
import { IconEye, IconEyeOff, Input } from "../../kit";

export function PasswordField({ disabled, ...rest }: Omit<InputHTMLAttributes<HTMLInputElement>, "type">) {
  const [shown, setShown] = useState(false);
  return (
    <span className="auth-pw">
      <Input type={shown ? "text" : "password"} disabled={disabled} {...rest} />
      <button
        type="button"
        className="auth-pw-toggle"
        aria-label={shown ? "Hide password" : "Show password"}
        aria-pressed={shown}
        disabled={disabled}
        onClick={() => setShown((s) => !s)}
      >
        {shown ? <IconEyeOff size={17} /> : <IconEye size={17} />}
      </button>
    </span>
  );
}
