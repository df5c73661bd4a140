// The "Create event" dialog, shared by the Events screen, the Dashboard and the Upload screen.
import { useState } from "react";
import { createEvent } from "../../api/commands";
import { friendlyError } from "../../api/errors";
import { Button, Modal } from "../../kit";
import { useToast } from "../../toast/ToastProvider";
import { EventFields, EventNameField } from "./EventFields";
import { createPayload, EMPTY_FORM, NAME_REQUIRED, type CreateForm } from "./rules";

export interface CreateEventModalProps {
  open: boolean;
  onClose: () => void;
  onCreated: (eventId: string, name: string) => void;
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
      const created = await createEvent(payload);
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
      <EventNameField
        value={form.name}
        error={nameError}
        onChange={(name) => set("name", name)}
        onSubmit={() => void create()}
        onBlur={() => setTouched(true)}
      />
      <EventFields form={form} set={set} />
    </Modal>
  );
}
