// The "Create event" dialog, shared by the Events screen, the Dashboard and the Upload screen.
import { useState, type KeyboardEvent } from "react";
import { createEvent } from "../../api/commands";
import { friendlyError } from "../../api/errors";
import { Button, cx, Field, Input, Modal, Select, TextArea, Toggle } from "../../kit";
import { useToast } from "../../toast/ToastProvider";
import { createPayload, EMPTY_FORM, EVENT_CATEGORIES, NAME_REQUIRED, type CreateForm } from "./rules";

export interface CreateEventModalProps {
  open: boolean;
  onClose: () => void;
  onCreated: (eventId: string, name: string) => void;
}

interface Created {
  event_id: string;
  name: string;
}

function Segmented<T extends string>(props: {
  label: string;
  value: T;
  options: { value: T; label: string }[];
  onChange: (value: T) => void;
}) {
  return (
    <div className="segmented ce-seg" role="group" aria-label={props.label}>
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

export function CreateEventModal({ open, onClose, onCreated }: CreateEventModalProps) {
  const { notify } = useToast();
  const [form, setForm] = useState<CreateForm>(EMPTY_FORM);
  const [creating, setCreating] = useState(false);
  const [touched, setTouched] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = <K extends keyof CreateForm>(key: K, value: CreateForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const resetForm = () => {
    setForm(EMPTY_FORM);
    setTouched(false);
    setError(null);
  };
  const close = () => {
    if (creating) return;
    resetForm();
    onClose();
  };

  const create = async () => {
    if (creating) return;
    const payload = createPayload(form);
    if (!payload) {
      setTouched(true);
      setError(NAME_REQUIRED);
      return;
    }
    setCreating(true);
    setError(null);
    try {
      const created = await createEvent<Created>(payload);
      notify("success", `Created “${created.name}”.`);
      resetForm();
      onClose();
      onCreated(created.event_id, created.name);
    } catch (failure) {
      // The service's sentence, never the command's raw text with its status and JSON.
      setError(friendlyError(failure));
    } finally {
      setCreating(false);
    }
  };

  const nameError = error ?? (touched && !form.name.trim() ? NAME_REQUIRED : null);
  const onNameKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void create();
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      wide
      title="Create event"
      footer={
        <>
          <Button variant="ghost" disabled={creating} onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" loading={creating} disabled={!form.name.trim()} onClick={() => void create()}>
            Create event
          </Button>
        </>
      }
    >
      <p className="ce-lead">
        A gallery for one shoot — a wedding, a birthday, a corporate day. You can add a cover and fine-tune everything
        later.
      </p>
      <Field label="Event name" error={nameError}>
        <Input
          autoFocus
          value={form.name}
          placeholder="e.g. Maya & Tom — Wedding"
          onChange={(e) => set("name", e.target.value)}
          onBlur={() => setTouched(true)}
          onKeyDown={onNameKey}
        />
      </Field>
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
          options={[
            { value: "public", label: "Public" },
            { value: "private", label: "Private" },
          ]}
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
    </Modal>
  );
}
