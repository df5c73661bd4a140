// The strip above the screens that offers a newer release and installs it: one check per
// mount, one press to download, verify, install and restart.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/errors";
import { Button, IconArrowUpRight, IconClose } from "../kit";
import { checkForUpdate, downloadAndInstall, restartApp, type UpdateInfo } from "../native";
import { countDownload, startCount } from "./progress";
import "./update.css";

type UpdateState = "idle" | "downloading" | "installing" | "failed";

function subtitle(state: UpdateState, progress: number, error: string | null): string {
  switch (state) {
    case "downloading":
      return `Downloading… ${progress}%`;
    case "installing":
      return "Installing — the app will restart…";
    case "failed":
      return `Couldn't update: ${error ?? ""}`;
    default:
      return "Installs in seconds and restarts. Uploads in progress resume automatically.";
  }
}

export function UpdateBanner() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [state, setState] = useState<UpdateState>("idle");
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const progressRef = useRef(0);
  const running = useRef(false);

  useEffect(() => {
    let mounted = true;
    checkForUpdate().then(
      (found) => {
        if (mounted && found) setUpdate(found);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  if (!update || dismissed) return null;

  const install = async () => {
    if (running.current) return;
    running.current = true;
    setError(null);
    setState("downloading");
    let count = startCount(progressRef.current);
    try {
      await downloadAndInstall(update, (message) => {
        count = countDownload(count, message);
        progressRef.current = count.percent;
        setProgress(count.percent);
        if (message.event === "Finished") setState("installing");
      });
      await restartApp();
    } catch (failure) {
      setState("failed");
      setError(errorText(failure));
    } finally {
      running.current = false;
    }
  };

  const busy = state === "downloading" || state === "installing";
  return (
    <div className="upd" role="status" aria-live="polite">
      <span className="upd-dot" aria-hidden="true" />
      <div className="upd-text">
        <div className="upd-title">Update available — v{update.version}</div>
        <div className="upd-sub">{subtitle(state, progress, error)}</div>
      </div>
      {busy ? (
        <div className="upd-track" aria-hidden="true">
          <div className="upd-fill" style={{ width: `${progress}%` }} />
        </div>
      ) : (
        <>
          <Button variant="accent" size="sm" icon={<IconArrowUpRight size={14} />} onClick={() => void install()}>
            {state === "failed" ? "Retry" : "Install & restart"}
          </Button>
          <button
            type="button"
            className="upd-dismiss"
            aria-label="Dismiss until next launch"
            onClick={() => setDismissed(true)}
          >
            <IconClose size={14} />
          </button>
        </>
      )}
    </div>
  );
}
