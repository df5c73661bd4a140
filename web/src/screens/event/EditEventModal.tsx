// The "Edit event" form: the event's settings, a cover from a local file, and deleting the event.
import { useState } from "react";
import { coverUploadUrl, deleteEvent, updateEvent, uploadCoverFile } from "../../api/commands";
import { errorText, isForbiddenError } from "../../api/errors";
import { Button, IconImage, Modal } from "../../kit";
import { openDialog } from "../../native";
import { useUploadFigure } from "../../stores/uploadProgress";
import { useToast } from "../../toast/ToastProvider";
import { EventFields, EventNameField } from "../events/EventFields";
import { NAME_REQUIRED, type CreateForm } from "../events/rules";
import type { EventDetail } from "./parts/contract";
import { COVER_FILTERS, coverFileName, deleteQuestion, formFromRecord, updatePayload, type EditForm } from "./rules";

export interface EditEventModalProps {
  open: boolean;
  onClose: () => void;
  record: EventDetail;
  onSaved: () => void;
  onDeleted: () => void;
}

/** Picks one image, asks where to put it, sends it, and points the event at it; stops at the first failure. */
async function uploadCover(eventId: string, path: string): Promise<string | undefined> {
  const target = await coverUploadUrl(eventId, coverFileName(path));
  await uploadCoverFile(target.upload_url, path);
  const updated = await updateEvent(eventId, { cover_image_key: target.cover_image_key });
  return updated?.cover_image_url || undefined;
}

export function EditEventModal(props: EditEventModalProps) {
  // Every opening starts from the record as it is then.
  return props.open ? <OpenEditForm {...props} /> : null;
}

function OpenEditForm({ onClose, record, onSaved, onDeleted }: EditEventModalProps) {
  const { notify } = useToast();
  const [form, setForm] = useState<EditForm>(() => formFromRecord(record));
  const [error, setError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const unsent = useUploadFigure((p) => {
    const queued = p.events.find((e) => e.event_id === record.event_id);
    return queued ? Math.max(0, queued.total - queued.completed) : 0;
  });
  const set = <K extends keyof CreateForm>(key: K, value: CreateForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  // A reloaded record (as after a cover upload) replaces the fields, unsaved edits included.
  const [shown, setShown] = useState(record);
  if (shown !== record) {
    setShown(record);
    setForm(formFromRecord(record));
    setError(null);
  }

  const close = () => {
    if (saving || deleting) return;
    onClose();
  };

  const save = async () => {
    if (saving || deleting) return;
    if (!form.name.trim()) {
      setError(NAME_REQUIRED);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await updateEvent(record.event_id, updatePayload(form));
      notify("success", "Event updated.");
      onClose();
      onSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const pickCover = async () => {
    let picked: string | string[] | null;
    try {
      picked = await openDialog({ multiple: false, filters: COVER_FILTERS });
    } catch (failure) {
      return notify("error", `Couldn't open picker: ${errorText(failure)}`);
    }
    if (typeof picked !== "string") return;
    setUploading(true);
    try {
      const url = await uploadCover(record.event_id, picked);
      if (url) setForm((f) => ({ ...f, coverPreview: url }));
      notify("success", "Cover updated.");
      onSaved();
    } catch (failure) {
      notify("error", `Cover upload failed: ${errorText(failure)}`);
    } finally {
      setUploading(false);
    }
  };

  const remove = async () => {
    if (!window.confirm(deleteQuestion(record.name ?? "", unsent))) return;
    setDeleting(true);
    try {
      await deleteEvent(record.event_id);
      notify("success", "Event deleted.");
      onClose();
      onDeleted();
    } catch (failure) {
      notify(
        "error",
        isForbiddenError(failure) ? "Only the event owner can delete this event." : `Delete failed: ${errorText(failure)}`,
      );
    } finally {
      setDeleting(false);
    }
  };

  return (
    <Modal
      open
      onClose={close}
      wide
      title="Edit event"
      footer={
        <>
          <Button variant="ghost" disabled={saving || deleting} onClick={close}>
            Cancel
          </Button>
          <Button variant="primary" loading={saving} disabled={!form.name.trim() || deleting} onClick={() => void save()}>
            Save changes
          </Button>
        </>
      }
    >
      <EventNameField
        value={form.name}
        error={error}
        onChange={(name) => set("name", name)}
        onSubmit={() => void save()}
      />
      <div className="set-row edit-cover">
        {form.coverPreview ? (
          <img className="edit-cover-thumb" src={form.coverPreview} alt="" />
        ) : (
          <span className="edit-cover-thumb" aria-hidden="true">
            <IconImage size={18} />
          </span>
        )}
        <div className="edit-cover-main">
          <div className="set-name">Cover image</div>
          <div className="set-desc">Shown on the event card and gallery header. Or set one from a gallery photo.</div>
        </div>
        <Button size="sm" loading={uploading} onClick={() => void pickCover()}>
          Upload cover
        </Button>
      </div>
      <EventFields form={form} set={set} privateFirst />
      <div className="set-row edit-danger">
        <div>
          <div className="set-name">Delete event</div>
          <div className="set-desc">Permanently remove this gallery, its photos, and all access.</div>
        </div>
        <Button variant="danger" size="sm" loading={deleting} disabled={saving} onClick={() => void remove()}>
          Delete event
        </Button>
      </div>
    </Modal>
  );
}
