// The fields an event's create and edit dialogs share: the name, category and date, location,
// access, gallery mode, guest uploads and description. The caller holds the form.
import { Field, Input, Select, TextArea, Toggle, cx } from "../../kit";
import { EVENT_CATEGORIES, type CreateForm } from "./rules";

export function Segmented<T extends string>(props: {
  label: string;
  value: T;
  options: { value: T; label: string }[];
  onChange: (value: T) => void;
  className?: string;
}) {
  return (
    <div className={cx("segmented", props.className ?? "ce-seg")} role="group" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          className={cx("seg", props.value === o.value && "seg-on")}
          aria-pressed={props.value === o.value}
          onClick={() => props.onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export interface EventNameFieldProps {
  value: string;
  error: string | null;
  onChange: (name: string) => void;
  /** Enter in the field sends the dialog. */
  onSubmit: () => void;
  onBlur?: () => void;
}

export function EventNameField({ value, error, onChange, onSubmit, onBlur }: EventNameFieldProps) {
  return (
    <Field label="Event name" error={error}>
      <Input
        autoFocus
        value={value}
        placeholder="e.g. Maya & Tom — Wedding"
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          onSubmit();
        }}
      />
    </Field>
  );
}

export interface EventFieldsProps {
  form: CreateForm;
  set: <K extends keyof CreateForm>(key: K, value: CreateForm[K]) => void;
  /** The edit dialog offers "Private" first; a new event starts public, so "Public" leads there. */
  privateFirst?: boolean;
}

const ACCESS_OPTIONS: { value: CreateForm["access"]; label: string }[] = [
  { value: "public", label: "Public" },
  { value: "private", label: "Private" },
];

export function EventFields({ form, set, privateFirst = false }: EventFieldsProps) {
  return (
    <>
      <div className="form-row2">
        <Field label="Category">
          <Select value={form.category} onChange={(e) => set("category", e.target.value)}>
            {EVENT_CATEGORIES.map((c) => (
              <option key={c.slug} value={c.slug}>
                {c.label}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Event date" hint="Optional">
          <Input type="date" value={form.date} onChange={(e) => set("date", e.target.value)} />
        </Field>
      </div>
      <Field label="Location" hint="Optional — the venue guests will see">
        <Input
          value={form.location}
          placeholder="e.g. The Old Boathouse, Bristol"
          onChange={(e) => set("location", e.target.value)}
        />
      </Field>
      <div className="field">
        <span className="field-label">Access</span>
        <Segmented
          label="Access"
          value={form.access}
          options={privateFirst ? [...ACCESS_OPTIONS].reverse() : ACCESS_OPTIONS}
          onChange={(v) => set("access", v)}
        />
        <span className="field-hint">
          {form.access === "private"
            ? "Only people with the invite or join code can find it."
            : "Discoverable — anyone can find and join this gallery."}
        </span>
      </div>
      <div className="field">
        <span className="field-label">Gallery mode</span>
        <Segmented
          label="Gallery mode"
          value={form.galleryMode}
          options={[
            { value: "full", label: "Full gallery" },
            { value: "personal_only", label: "Personal (face-only)" },
          ]}
          onChange={(v) => set("galleryMode", v)}
        />
        <span className="field-hint">
          {form.galleryMode === "full"
            ? "Guests browse every photo in the event."
            : "Guests only see photos they appear in, matched by face."}
        </span>
      </div>
      <div className="set-row">
        <div>
          <div className="set-name">Allow guest uploads</div>
          <div className="set-desc">Let participants add their own photos to this event.</div>
        </div>
        <Toggle checked={form.allowGuestUploads} onChange={(v) => set("allowGuestUploads", v)} label="Allow guest uploads" />
      </div>
      <Field label="Description" hint="Optional — a short note guests will see">
        <TextArea
          value={form.description}
          placeholder="A short note about the event…"
          onChange={(e) => set("description", e.target.value)}
        />
      </Field>
    </>
  );
}
