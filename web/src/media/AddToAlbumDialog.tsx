// "Add to album": picks one of the event's albums, or makes a new one, and adds the media to it.
// Shared by every list of an event's media that offers albums.
import { useState, type KeyboardEvent } from "react";
import type { AlbumAdded } from "../api/answers";
import { albumAddMedia, albumCreate, albumsList } from "../api/commands";
import { errorText } from "../api/errors";
import { pluralS } from "../api/format";
import { useLoader } from "../api/useLoader";
import { Button, IconLayers, IconPlus, Input, LoadingState, Modal } from "../kit";
import { useToast } from "../toast/ToastProvider";

export interface AddToAlbumDialogProps {
  open: boolean;
  onClose: () => void;
  eventId: string;
  mediaIds: number[];
  /** Receives how many media the album gained. */
  onAdded: (added: number) => void;
}

const photos = (n: number) => `${n} photo${pluralS(n)}`;
/** The toast a list shows once `onAdded` reports how many media the album gained. */
// The count stays a bare number, as the toast has always printed it.
export const addedToAlbumText = (n: number) => `Added ${n} photo${pluralS(n)} to the album.`;
const addedCount = (answer: AlbumAdded) => (Array.isArray(answer?.added) ? answer.added.length : 0);

export function AddToAlbumDialog(props: AddToAlbumDialogProps) {
  // Every opening starts out of create mode with a fresh list of albums.
  return props.open ? <OpenAlbumDialog {...props} /> : null;
}

function OpenAlbumDialog({ onClose, eventId, mediaIds, onAdded }: AddToAlbumDialogProps) {
  const { notify } = useToast();
  const albums = useLoader(
    () => albumsList(eventId).then((answer) => answer?.items ?? []),
    [eventId],
  );
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState<number | "new" | null>(null);

  const addTo = async (albumId: number) => {
    if (mediaIds.length === 0 || busy !== null) return;
    setBusy(albumId);
    try {
      const answer = await albumAddMedia(eventId, albumId, mediaIds);
      onAdded(addedCount(answer));
      onClose();
    } catch (failure) {
      notify("error", `Couldn't add to album: ${errorText(failure)}`);
    } finally {
      setBusy(null);
    }
  };

  const createAndAdd = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy !== null) return;
    setBusy("new");
    try {
      const album = await albumCreate(eventId, trimmed);
      const answer = await albumAddMedia(eventId, album.id, mediaIds);
      onAdded(addedCount(answer));
      onClose();
    } catch (failure) {
      notify("error", `Couldn't create album: ${errorText(failure)}`);
    } finally {
      setBusy(null);
    }
  };

  const onNameKey = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    void createAndAdd();
  };

  const list = albums.data ?? [];
  let body;
  if (albums.loading && !albums.data) body = <LoadingState label="Loading albums…" />;
  else if (albums.error !== null) body = <span className="field-error">{albums.error}</span>;
  else
    body = (
      <div className="form-col">
        {creating ? (
          <div className="album-create-row row">
            <Input autoFocus value={name} placeholder="New album name" onChange={(e) => setName(e.target.value)} onKeyDown={onNameKey} />
            <Button variant="accent" loading={busy === "new"} disabled={!name.trim()} onClick={() => void createAndAdd()}>
              Create & add
            </Button>
            <Button variant="ghost" onClick={() => setCreating(false)}>
              Cancel
            </Button>
          </div>
        ) : (
          <Button icon={<IconPlus size={15} />} onClick={() => setCreating(true)}>
            New album
          </Button>
        )}
        {list.length === 0 && !creating ? (
          <span className="field-hint">No albums yet — create one above.</span>
        ) : (
          <div className="album-pick-list">
            {list.map((album) => (
              <div key={album.id} className="album-pick-row">
                <span className="album-pick-icon" aria-hidden="true">
                  <IconLayers size={18} />
                </span>
                <div className="album-pick-main">
                  <div className="album-pick-name">{album.name}</div>
                  <div className="album-pick-meta">{photos(album.media_count ?? 0)}</div>
                </div>
                <Button size="sm" loading={busy === album.id} disabled={busy !== null} onClick={() => void addTo(album.id)}>
                  Add
                </Button>
              </div>
            ))}
          </div>
        )}
      </div>
    );

  return (
    <Modal
      open
      onClose={onClose}
      title={`Add ${photos(mediaIds.length)} to album`}
      footer={
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
      }
    >
      {body}
    </Modal>
  );
}
