// "Download entire gallery": asks the service for one ZIP of the event, follows the job, and saves
// the file into a folder the user picks.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { downloadUrlTo, exportZipStart, exportZipStatus } from "../../../api/commands";
import { errorText } from "../../../api/errors";
import { formatBytes } from "../../../api/format";
import { Button, Modal, Spinner, type ButtonVariant } from "../../../kit";
import { useToast } from "../../../toast/ToastProvider";
import { Segmented } from "../../events/EventFields";
import { pickFolder } from "./pickFolder";
import { plural, zipFailureText, zipFileName } from "./rules";
import { pollZipJob, ZIP_NO_JOB } from "./zipPoll";

export interface ZipExportDialogProps {
  open: boolean;
  onClose: () => void;
  eventId: string;
  eventName: string;
}

type Phase = "choose" | "preparing" | "ready" | "saving" | "done" | "error";
type Size = "original" | "web";

interface Progress {
  media: number;
  skipped: number;
  bytes: number | null;
}

type FooterAction = "close" | "prepare" | "save" | "retry";

interface FooterButton {
  label: string;
  variant?: ButtonVariant;
  /** None: the phase is busy and the button shows it, disabled. */
  action?: FooterAction;
}

/** Each phase's buttons, the way out first. */
const FOOTERS: Record<Phase, FooterButton[]> = {
  choose: [
    { label: "Cancel", variant: "ghost", action: "close" },
    { label: "Prepare download", variant: "accent", action: "prepare" },
  ],
  preparing: [{ label: "Cancel", variant: "ghost", action: "close" }],
  ready: [
    { label: "Close", variant: "ghost", action: "close" },
    { label: "Choose folder & save", variant: "accent", action: "save" },
  ],
  saving: [{ label: "Saving…", variant: "ghost" }],
  done: [{ label: "Done", variant: "primary", action: "close" }],
  error: [
    { label: "Close", variant: "ghost", action: "close" },
    { label: "Try again", action: "retry" },
  ],
};

function FooterButtons({ buttons, actions }: { buttons: FooterButton[]; actions: Record<FooterAction, () => void> }) {
  return buttons.map(({ label, variant, action }) => (
    <Button key={label} variant={variant} disabled={!action} onClick={action && actions[action]}>
      {label}
    </Button>
  ));
}

const NO_PROGRESS: Progress = { media: 0, skipped: 0, bytes: null };

export function ZipExportDialog({ open, onClose, eventId, eventName }: ZipExportDialogProps) {
  const { notify } = useToast();
  const [phase, setPhase] = useState<Phase>("choose");
  const [size, setSize] = useState<Size>("original");
  const [progress, setProgress] = useState<Progress>(NO_PROGRESS);
  const [error, setError] = useState("");
  const [savedPath, setSavedPath] = useState("");
  const closed = useRef(true);
  const jobId = useRef<number | null>(null);
  const link = useRef<string | null>(null);

  // Opening starts afresh; closing (or leaving the tab) ends any polling of this dialog.
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setPhase("choose");
      setSize("original");
      setProgress(NO_PROGRESS);
      setError("");
      setSavedPath("");
    }
  }
  useEffect(() => {
    closed.current = !open;
    return () => {
      closed.current = true;
    };
  }, [open]);

  const fail = (text: string) => {
    setError(text);
    setPhase("error");
  };

  const save = async (url: string) => {
    const dir = await pickFolder();
    if (closed.current) return;
    if (!dir) return setPhase("ready");
    setPhase("saving");
    try {
      const saved = await downloadUrlTo(url, dir, zipFileName(eventName));
      setSavedPath(saved.saved_path);
      setPhase("done");
      notify("success", "Gallery ZIP saved.");
    } catch (failure) {
      fail(errorText(failure));
    }
  };

  const follow = async (id: number) => {
    const end = await pollZipJob({
      status: () => exportZipStatus(eventId, id),
      stopped: () => closed.current || jobId.current !== id,
      onAnswer: (job) =>
        setProgress({ media: job.media_count ?? 0, skipped: job.skipped_count ?? 0, bytes: job.byte_size ?? null }),
    });
    if (end.kind === "error") fail(end.text);
    else if (end.kind === "ready") {
      link.current = end.url;
      setPhase("ready");
      await save(end.url);
    }
  };

  const prepare = async () => {
    setPhase("preparing");
    setError("");
    try {
      const job = await exportZipStart(eventId, [], size);
      if (closed.current) return;
      setProgress({ ...NO_PROGRESS, media: job?.media_count ?? 0 });
      jobId.current = typeof job?.job_id === "number" ? job.job_id : null;
      // Without a job there is nothing to follow: the export cannot finish, so say so.
      if (jobId.current === null) return fail(ZIP_NO_JOB);
      await follow(jobId.current);
    } catch (failure) {
      if (!closed.current) fail(zipFailureText(failure));
    }
  };

  const close = () => {
    if (phase === "saving") return;
    closed.current = true;
    jobId.current = null;
    link.current = null;
    onClose();
  };

  const line = (withSkipped: boolean) => {
    let text = plural(progress.media, "photo");
    if (withSkipped && progress.skipped > 0) text += ` · ${progress.skipped} skipped`;
    if (progress.bytes) text += ` · ${formatBytes(progress.bytes)}`;
    return text;
  };

  const status = (mark: "spin" | "✓" | "⚠", title: string, sub: ReactNode) => (
    <div className="export-status">
      {mark === "spin" ? <Spinner size={26} /> : <span className={mark === "✓" ? "export-check" : "export-x"}>{mark}</span>}
      <div>
        <div className="export-status-title">{title}</div>
        <div className="export-status-sub">{sub}</div>
      </div>
    </div>
  );

  const bodies: Record<Phase, ReactNode> = {
    choose: (
      <div className="form-col">
        <p className="ce-lead">
          Package every photo in <b>{eventName || "this event"}</b> into a single ZIP. We'll prepare it on the server,
          then save it to a folder you pick.
        </p>
        <div className="ce-choice">
          <span className="field-label">Photo size</span>
          <Segmented
            label="Photo size"
            value={size}
            options={[
              { value: "original", label: "Original" },
              { value: "web", label: "Web-size" },
            ]}
            onChange={setSize}
          />
          <span className="field-hint">
            {size === "original"
              ? "Full-resolution originals — the largest download."
              : "~1600px previews — a much smaller ZIP, great for sharing."}
          </span>
        </div>
      </div>
    ),
    preparing: status(
      "spin",
      "Preparing ZIP…",
      `${progress.media > 0 ? plural(progress.media, "photo") : "Gathering photos"} — this can take a moment for a large gallery. You can keep working; leave this open to save when it's ready.`,
    ),
    ready: status("✓", "Your ZIP is ready", line(true)),
    saving: status("spin", "Saving to your folder…", line(true)),
    done: status(
      "✓",
      "Saved",
      <>
        {line(false)} saved to
        <br />
        <span className="mono selectable">{savedPath}</span>
      </>,
    ),
    error: status("⚠", "Couldn't prepare the download", error),
  };

  const actions: Record<FooterAction, () => void> = {
    close,
    prepare: () => void prepare(),
    save: () => link.current && void save(link.current),
    retry: () => setPhase("choose"),
  };

  return (
    <Modal open={open} onClose={close} title="Download entire gallery" footer={<FooterButtons buttons={FOOTERS[phase]} actions={actions} />}>
      {bodies[phase]}
    </Modal>
  );
}
