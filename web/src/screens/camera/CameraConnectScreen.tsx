// Camera Connect: pick a target event (and album), pick the camera body, and get a short-lived
// FTPS/SFTP account for it. The live session belongs to the shell, so it keeps receiving while
// the photographer works elsewhere; this screen starts, shows and ends it.
import { useCallback, useRef, useState } from "react";
import { cameraAccess, cameraModels, cameraRootCertSave, cameraSessionCreate, cameraSessionRevoke } from "../../api/commands";
import { errorText, isForbiddenError } from "../../api/errors";
import { useLoader } from "../../api/useLoader";
import { Button, Card, EmptyState, IconCamera, IconRefresh, LoadingState, Spinner } from "../../kit";
import { openDialog } from "../../native/plugins";
import { useCamera } from "../../stores/camera";
import { useStores } from "../../stores/context";
import { useSession } from "../../stores/session";
import { useFields } from "../../stores/store";
import { useToast } from "../../toast/ToastProvider";
import { PhotographerFeatureGate } from "../featuregate/PhotographerFeatureGate";
import { EventAlbumPicker, useEventAlbums } from "../shared/EventAlbumPicker";
import { CameraPicker } from "./CameraPicker";
import { AdvancedCard, CameraPageHead, CredentialsCard, LiveStatusCard, SetupCard } from "./CameraParts";
import { effectiveProtocol, isWifiCapable, type CameraModel, type ProtocolChoice } from "./rules";
import "./camera.css";

const ignore = () => undefined;
const forbidden = () => Promise.reject(new Error("forbidden"));

export function CameraConnectScreen({ initialEventId }: { initialEventId?: string }) {
  const { camera } = useStores();
  const allowed = useSession((s) => s.isPhotographer || s.isCrew);
  const { events, eventsLoading } = useFields(useStores().events, "events", "eventsLoading");
  const live = useCamera((s) => s.cameraSession);
  const liveStatus = useCamera((s) => s.cameraStatus);
  const { notify } = useToast();
  const access = useLoader(() => (allowed ? cameraAccess() : forbidden()), [allowed]);
  const models = useLoader(() => (allowed ? cameraModels() : forbidden()), [allowed]);

  const uploadable = events.filter((e) => e.is_uploadable);
  const [target, setTarget] = useState(initialEventId ?? "");
  if (!target && uploadable.length > 0) setTarget(initialEventId || uploadable[0].id);
  const albums = useEventAlbums(target);

  const [collection, setCollection] = useState<number | null>(null);
  const [model, setModel] = useState<CameraModel | null>(null);
  const [starting, setStarting] = useState(false);
  const [startFailed, setStartFailed] = useState(false);
  const [choice, setChoice] = useState<ProtocolChoice>("auto");
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [savingCert, setSavingCert] = useState(false);
  const [search, setSearch] = useState("");
  const [brand, setBrand] = useState<string | null>(null);

  const session = live && live.eventId === target ? live : null;
  const status = session ? liveStatus : null;
  const protocol = effectiveProtocol(choice, session?.protocol, model);

  // Every start or end takes a new number; an answer for an older number was superseded and is
  // revoked at once, so a photographer who picks twice quickly never leaves a live account behind.
  const generation = useRef(0);
  const { revokeCameraSession, setCameraSession } = camera;
  const endSession = useCallback(() => {
    generation.current += 1;
    return revokeCameraSession();
  }, [revokeCameraSession]);

  const start = useCallback(
    async (picked: CameraModel, wanted: ProtocolChoice, album: number | null) => {
      const mine = ++generation.current;
      const eventId = target;
      await revokeCameraSession();
      if (mine !== generation.current) return;
      setStarting(true);
      setStartFailed(false);
      try {
        const made = await cameraSessionCreate(eventId, picked.model_key, wanted === "auto" ? null : wanted, album);
        if (mine !== generation.current) {
          void cameraSessionRevoke(eventId, made.session_id).then(ignore, ignore);
          return;
        }
        setCameraSession({ ...made, eventId });
      } catch (failure) {
        if (mine !== generation.current) return;
        setStartFailed(true);
        notify("error", `Couldn't start a session: ${errorText(failure)}`);
      } finally {
        if (mine === generation.current) setStarting(false);
      }
    },
    [target, revokeCameraSession, setCameraSession, notify],
  );

  const pickModel = (picked: CameraModel) => {
    setModel(picked);
    setChoice("auto");
    if (isWifiCapable(picked)) void start(picked, "auto", collection);
    else {
      setStarting(false);
      setStartFailed(false);
      void endSession();
    }
  };
  const chooseCollection = (album: number | null) => {
    setCollection(album);
    if (model && isWifiCapable(model)) void start(model, choice, album);
  };
  const chooseTarget = (value: string) => {
    setModel(null);
    setCollection(null);
    setBrand(null);
    setSearch("");
    setChoice("auto");
    setTarget(value);
  };
  const force = (value: ProtocolChoice) => {
    if (value === choice || !model || !isWifiCapable(model)) return;
    setChoice(value);
    void start(model, value, collection);
  };
  const end = async () => {
    await endSession();
    setModel(null);
    setBrand(null);
    setChoice("auto");
    notify("info", "Camera session ended.");
  };
  const saveCert = async () => {
    if (savingCert) return;
    try {
      const dir = await openDialog({ directory: true, multiple: false });
      if (typeof dir !== "string") return;
      setSavingCert(true);
      const saved = await cameraRootCertSave(dir);
      notify("success", `Root certificate saved to ${saved.saved_path}`);
    } catch (failure) {
      notify("error", `Couldn't save the root certificate: ${errorText(failure)}`);
    } finally {
      setSavingCert(false);
    }
  };

  if (!allowed || (access.error && isForbiddenError(access.error)))
    return (
      <main className="page page-narrow">
        <CameraPageHead />
        <PhotographerFeatureGate feature="Camera Connect" icon={<IconCamera size={22} />} />
      </main>
    );
  if (access.loading) return <LoadingState label="Checking camera access…" />;
  if (access.data && typeof access.data === "object" && !access.data.enabled)
    return (
      <main className="page page-narrow">
        <CameraPageHead />
        <EmptyState
          icon={<IconCamera size={22} />}
          title="Camera Connect isn't enabled"
          message="Wi-Fi camera ingest is granted per photographer account by an Fennick admin. Ask an admin to enable it for your account and it'll appear here."
        />
      </main>
    );

  const targetEvent = (
    <Card>
      <EventAlbumPicker
        events={uploadable}
        eventId={target}
        onEvent={chooseTarget}
        eventChoice={{ label: "Target event", noneText: "No events", disabled: eventsLoading }}
        albums={albums}
        albumId={collection}
        onAlbum={chooseCollection}
      />
    </Card>
  );

  const capable = model !== null && isWifiCapable(model);
  return (
    <main className="page page-narrow">
      <CameraPageHead />
      {targetEvent}
      <CameraPicker
        search={search}
        onSearch={setSearch}
        brand={brand}
        onBrand={setBrand}
        models={models.data?.models ?? []}
        loading={models.loading}
        failed={models.error !== null}
        onRetry={models.reload}
        selected={model}
        onPick={pickModel}
      />
      {model && !capable && (
        <Card className="cam-unsupported">
          <IconCamera size={18} />
          <h3 className="cam-unsupported-title">This body can't transfer over Wi-Fi on its own</h3>
          <p className="hint">
            {model.needs_accessory
              ? "It needs a dedicated FTP transmitter or grip accessory to send photos. Once that's attached, pick the matching accessory model from the list."
              : "Pick a different body, or upload from your computer instead via the Upload screen."}
          </p>
        </Card>
      )}
      {(capable || session) && (
        <>
          <LiveStatusCard session={session} status={status} protocol={protocol} onEnd={() => void end()} />
          {starting ? (
            <Card className="cam-picker-mid">
              <Spinner size={18} />
              Setting up a secure connection…
            </Card>
          ) : startFailed ? (
            <Card className="cam-picker-err">
              Couldn't set up the connection. Please try again.
              {model && (
                <Button variant="ghost" size="sm" icon={<IconRefresh size={14} />} onClick={() => void start(model, choice, collection)}>
                  Retry
                </Button>
              )}
            </Card>
          ) : (
            session && (
              <>
                <CredentialsCard session={session} />
                {model && <SetupCard model={model} session={session} />}
              </>
            )
          )}
          {model && (
            <AdvancedCard
              open={advancedOpen}
              onToggle={() => setAdvancedOpen((o) => !o)}
              choice={choice}
              onChoose={force}
              protocol={protocol}
              saving={savingCert}
              onSaveCert={() => void saveCert()}
            />
          )}
        </>
      )}
    </main>
  );
}
