// The body of the cloud-link dialog: the link form, the import being followed, and the history.
import { Button, Chip, IconExternal, IconTrash, Input, LoadingState, Spinner } from "../../kit";
import {
  importIdOf,
  importMetaText,
  importProgressText,
  importStatusTone,
  isActiveStatus,
  providerLabel,
  type LinkImport,
} from "./rules";
import { useCloudImport, type CloudImportState } from "./useCloudImport";
import "./cloudimport.css";

export const LINK_PLACEHOLDER = "https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp…";

export function CloudImportBody({ eventId }: { eventId: string }) {
  const state = useCloudImport(eventId);
  const { link, setLink, starting, startError, start } = state;
  return (
    <div className="cimport">
      <p className="ce-lead">
        Paste a <b>Google Drive</b>, <b>Dropbox</b>, or <b>OneDrive</b> share link and we'll pull the photos straight
        into this event. Set the link to <i>"anyone with the link"</i> first.
      </p>
      <div className="cimport-add">
        <Input
          aria-label="Share link"
          value={link}
          placeholder={LINK_PLACEHOLDER}
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          autoComplete="off"
          onChange={(e) => setLink(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") start();
          }}
        />
        <Button variant="accent" size="sm" loading={starting} disabled={!link.trim()} onClick={start}>
          Start import
        </Button>
      </div>
      {startError && (
        <p className="cimport-err" role="alert">
          {startError}
        </p>
      )}
      {state.liveShown && <LivePanel state={state} />}
      <History state={state} />
    </div>
  );
}

function LivePanel({ state }: { state: CloudImportState }) {
  const { live, activeId, cancelling, cancel } = state;
  if (!live || activeId === null) return null;
  return (
    <div className="cimport-live" role="status">
      <Spinner />
      <div className="cimport-live-main">
        <div className="cimport-live-title">Importing from {providerLabel(live.provider)}…</div>
        <div className="cimport-live-line">{importProgressText(live) || "Getting things ready…"}</div>
      </div>
      <Button variant="ghost" size="sm" loading={cancelling.has(activeId)} onClick={() => cancel(activeId)}>
        Cancel
      </Button>
    </div>
  );
}

function History({ state }: { state: CloudImportState }) {
  const { imports, listLoading, listError, liveShown, activeId } = state;
  let body;
  if (listLoading) body = <LoadingState label="Loading imports…" />;
  else if (listError) body = <p className="cimport-err">Couldn't load imports. {listError}</p>;
  else if (imports.length === 0 && !liveShown)
    body = (
      <div className="cimport-empty">
        <IconExternal />
        <span>No cloud imports yet. Paste a share link above to start one.</span>
      </div>
    );
  else {
    // The import that the live panel follows is not listed twice.
    const shown = liveShown ? imports.filter((i) => importIdOf(i) !== activeId) : imports;
    body = (
      <div className="cimport-list">
        {shown.map((record, index) => (
          <ImportRow key={`${importIdOf(record)}-${index}`} record={record} state={state} />
        ))}
      </div>
    );
  }
  return (
    <div className="cimport-hist">
      <span className="field-label">Recent imports</span>
      {body}
    </div>
  );
}

function ImportRow({ record, state }: { record: LinkImport; state: CloudImportState }) {
  const id = importIdOf(record);
  return (
    <div className="cimport-row">
      <IconExternal />
      <div className="cimport-row-main">
        <div className="cimport-row-title">{providerLabel(record.provider)}</div>
        <div className="cimport-row-meta">{importMetaText(record)}</div>
      </div>
      <Chip tone={importStatusTone(record.status)}>{record.status ?? ""}</Chip>
      {isActiveStatus(record.status) && (
        <button
          type="button"
          className="cimport-cancel"
          aria-label="Cancel import"
          title="Cancel import"
          disabled={state.cancelling.has(id)}
          onClick={() => state.cancel(id)}
        >
          <IconTrash size={16} />
        </button>
      )}
    </div>
  );
}
