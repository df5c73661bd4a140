// The event's albums as cards, and the form that creates one by name.
import { useState, type KeyboardEvent } from "react";
import { itemsOf } from "../../api/answers";
import { albumCreate, albumsList } from "../../api/commands";
import { errorText } from "../../api/errors";
import { formatCount, pluralS } from "../../api/format";
import { useLoader } from "../../api/useLoader";
import { Button, EmptyState, IconLayers, IconPlus, Input, loaderPanel } from "../../kit";
import { useToast } from "../../toast/ToastProvider";
import { albumCountText, type AlbumSummary } from "./rules";
import "./albums.css";

export function AlbumList({ eventId, onOpen }: { eventId: string; onOpen: (album: AlbumSummary) => void }) {
  const { notify } = useToast();
  // A brief outage is retried by the loader itself; after that the error panel offers a retry.
  const list = useLoader(() => albumsList(eventId).then((answer) => itemsOf(answer)), [eventId]);
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);

  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed || creating) return;
    setCreating(true);
    try {
      await albumCreate(eventId, trimmed);
      setName("");
      setFormOpen(false);
      notify("success", `Album “${trimmed}” created.`);
      list.reload();
    } catch (failure) {
      notify("error", `Couldn't create album: ${errorText(failure)}`);
    } finally {
      setCreating(false);
    }
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") void create();
    else if (e.key === "Escape") setFormOpen(false);
  };

  const panel = loaderPanel(list, { loading: "Loading albums…" });
  if (panel) return panel;
  const albums = list.data ?? [];
  return (
    <div className="tabpane">
      <div className="tabpane-bar">
        <span className="muted">{albumCountText(albums.length)}</span>
        <span className="spacer" />
        {!formOpen && (
          <Button variant="secondary" size="sm" icon={<IconPlus size={15} />} onClick={() => setFormOpen(true)}>
            New album
          </Button>
        )}
      </div>
      {formOpen && (
        <div className="invite-add">
          <Input
            autoFocus
            value={name}
            placeholder="Album name (e.g. Ceremony, Reception)"
            aria-label="Album name"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={onKey}
          />
          <Button variant="accent" size="sm" loading={creating} disabled={!name.trim()} onClick={() => void create()}>
            Create
          </Button>
          <Button variant="ghost" size="sm" onClick={() => setFormOpen(false)}>
            Cancel
          </Button>
        </div>
      )}
      {albums.length === 0 ? (
        <EmptyState
          icon={<IconLayers size={26} />}
          title="No albums yet"
          message="Group photos into albums like Ceremony or Reception. Create one above, then add photos from the gallery."
        />
      ) : (
        <div className="album-grid">
          {albums.map((album) => (
            <button type="button" key={album.id} className="album-card" onClick={() => onOpen(album)}>
              <span className="album-card-cover">
                {album.cover_url ? (
                  <img src={album.cover_url} alt="" loading="lazy" />
                ) : (
                  <span className="album-card-fallback">
                    <IconLayers size={26} />
                  </span>
                )}
              </span>
              <span className="album-card-name">{album.name}</span>
              <span className="album-card-meta">
                {formatCount(album.media_count ?? 0)} photo{pluralS(album.media_count ?? 0)}
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
