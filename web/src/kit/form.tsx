// Form fields: a labelled field that ties its hint or error to the control, and the controls.
import {
  Children,
  cloneElement,
  isValidElement,
  useId,
  type InputHTMLAttributes,
  type ReactElement,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { cx } from "./cx";

export interface FieldProps {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
}

type Described = { "aria-describedby"?: string; "aria-invalid"?: boolean | "true" | "false" };

export function Field({ label, hint, error, children }: FieldProps) {
  const noteId = useId();
  const note = error || hint;
  let control = children;
  if (Children.count(children) === 1 && isValidElement(children)) {
    const el = children as ReactElement<Described>;
    const describedBy = [el.props["aria-describedby"], note ? noteId : undefined].filter(Boolean).join(" ");
    control = cloneElement(el, {
      "aria-describedby": describedBy || undefined,
      "aria-invalid": error ? true : el.props["aria-invalid"],
    });
  }
  return (
    <label className="field">
      {label && <span className="field-label">{label}</span>}
      {control}
      {error ? (
        <span className="field-error" role="alert" id={noteId}>
          {error}
        </span>
      ) : hint ? (
        <span className="field-hint" id={noteId}>
          {hint}
        </span>
      ) : null}
    </label>
  );
}

export function Input({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={cx("input", className)} {...rest} />;
}

export function TextArea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={cx("input", "textarea", className)} {...rest} />;
}

export function Select({ className, children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <span className="select-wrap">
      <select className={cx("select", className)} {...rest}>
        {children}
      </select>
    </span>
  );
}
