// One album: its media page by page, rename in place, covers, removal of media, deletion.
import { useRef, useState, type ReactNode } from "react";
import { albumDelete, albumDetail, albumRemoveMedia, albumUpdate, coverFromMedia } from "../../api/commands";
import { errorText } from "../../api/errors";
import { Button, IconArrowLeft, IconLayers, IconStar, IconTrash, Input, loaderPanel } from "../../kit";
import {
  LoadMoreFooter,
  MediaGrid,
  pageItems,
  PagedGridViewer,
  usePagedGrid,
  type MediaItem,
  type MenuAction,
  type ViewerAction,
} from "../../media";
import { useToast } from "../../toast/ToastProvider";
import { deleteAlbumQuestion, loadedText, removalToast, renameTarget, runQueue, type AlbumSummary } from "./rules";

export interface AlbumDetailProps {
  eventId: string;
  album: AlbumSummary;
  onBack: () => void;
  onRenamed: (name: string) => void;
}

export function AlbumDetail({ eventId, album, onBack, onRenamed }: AlbumDetailProps) {
  const { notify } = useToast();
  const grid = usePagedGrid(
    (limit, offset) =>
      albumDetail(eventId, album.id, limit, offset).then((answer) => pageItems(answer?.media)),
    [eventId, album.id],
  );
  const { paged, selected } = grid;
  const [removing, setRemoving] = useState(false);

  const remove = async (ids: number[]) => {
    if (ids.length === 0 || removing) return;
    setRemoving(true);
    const outcome = await runQueue(ids, (id) => albumRemoveMedia(eventId, album.id, id));
    paged.removeIds(outcome.done);
    grid.clearSelection();
    const toast = removalToast(ids.length, outcome);
    notify(toast.kind, toast.text);
    setRemoving(false);
  };
  const setAlbumCover = async (mediaId: number) => {
    try {
      await albumUpdate(eventId, album.id, { cover_media_id: mediaId });
      notify("success", "Album cover updated.");
    } catch (failure) {
      notify("error", `Couldn't set cover: ${errorText(failure)}`);
    }
  };
  const setEventCover = async (mediaId: number) => {
    try {
      await coverFromMedia(eventId, mediaId);
      notify("success", "Event cover updated.");
    } catch (failure) {
      notify("error", `Couldn't set event cover: ${errorText(failure)}`);
    }
  };
  const deleteAlbum = async () => {
    if (!window.confirm(deleteAlbumQuestion(album.name))) return;
    try {
      await albumDelete(eventId, album.id, false);
      notify("success", "Album deleted.");
      onBack();
    } catch (failure) {
      notify("error", `Couldn't delete album: ${errorText(failure)}`);
    }
  };

  const menu = (item: MediaItem, ids: number[]): MenuAction[] => [
    ...(ids.length === 1
      ? [
          { label: "Set as album cover", onClick: () => void setAlbumCover(item.media_id) },
          { label: "Set as event cover", onClick: () => void setEventCover(item.media_id) },
        ]
      : []),
    { label: `Remove ${ids.length} from album`, danger: true, disabled: removing, onClick: () => void remove(ids) },
  ];
  const viewerActions = (item: MediaItem): ViewerAction[] => [
    { key: "album-cover", label: "Album cover", icon: <IconStar size={16} />, onClick: () => void setAlbumCover(item.media_id) },
    { key: "remove", label: "Remove", icon: <IconTrash size={16} />, danger: true, onClick: () => void remove([item.media_id]) },
  ];

  let body: ReactNode = loaderPanel(paged, {
    loading: "Loading album…",
    empty: paged.items.length === 0 && {
      icon: <IconLayers size={26} />,
      title: "Empty album",
      message: "Add photos to this album from the gallery — select photos, then “Add to album”.",
    },
  });
  if (!body)
    body = (
      <>
        <div className="tabpane-bar">
          <span className="muted tnum">{loadedText(paged.items.length, paged.hasMore, selected.size)}</span>
          <span className="spacer" />
          {selected.size > 0 && (
            <Button
              variant="danger"
              size="sm"
              icon={<IconTrash size={15} />}
              disabled={removing}
              onClick={() => void remove([...selected])}
            >
              Remove {selected.size}
            </Button>
          )}
        </div>
        <MediaGrid items={paged.items} selected={selected} onSelectChange={grid.setSelected} onOpen={grid.setViewing} actionsFor={menu} />
        <LoadMoreFooter paged={paged} sentinelRef={grid.sentinel} />
        <PagedGridViewer grid={grid} actions={viewerActions} />
      </>
    );

  return (
    <div className="tabpane">
      <div className="album-head">
        <button type="button" className="ed-back" aria-label="Back to albums" onClick={onBack}>
          <IconArrowLeft size={18} />
        </button>
        <AlbumTitle eventId={eventId} album={album} onRenamed={onRenamed} />
        <span className="spacer" />
        <Button variant="ghost" size="sm" icon={<IconTrash size={15} />} onClick={() => void deleteAlbum()}>
          Delete album
        </Button>
      </div>
      {body}
    </div>
  );
}

/** The album's name as a button that becomes a field: Enter or leaving it renames, Escape undoes. */
function AlbumTitle({ eventId, album, onRenamed }: Omit<AlbumDetailProps, "onBack">) {
  const { notify } = useToast();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(album.name);
  // The field can end twice (Enter, then the blur of its removal); only the first ending counts.
  const open = useRef(false);

  const start = () => {
    open.current = true;
    setEditing(true);
  };
  const commit = async (value: string) => {
    if (!open.current) return;
    open.current = false;
    const name = renameTarget(value, album.name);
    if (name === null) {
      setEditing(false);
      return;
    }
    try {
      await albumUpdate(eventId, album.id, { name });
      onRenamed(name);
      notify("success", "Album renamed.");
    } catch (failure) {
      notify("error", `Couldn't rename: ${errorText(failure)}`);
    }
    setEditing(false);
  };
  const cancel = () => {
    open.current = false;
    setText(album.name);
    setEditing(false);
  };

  if (!editing)
    return (
      <button type="button" className="album-title" title="Rename album" onClick={start}>
        {album.name}
      </button>
    );
  return (
    <Input
      autoFocus
      className="album-title-input"
      aria-label="Album name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => void commit(text)}
      onKeyDown={(e) => {
        if (e.key === "Enter") void commit(text);
        else if (e.key === "Escape") cancel();
      }}
    />
  );
}
