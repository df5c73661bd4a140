// The event's albums: the list of cards, or one album opened in place of it.
import { useState, type ReactNode } from "react";
import { AlbumDetail } from "../../albums/AlbumDetail";
import { AlbumList } from "../../albums/AlbumList";
import type { AlbumSummary } from "../../albums/rules";
import type { EventTabProps } from "./contract";

export const AlbumsTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <Albums key={eventId} eventId={eventId} />;

function Albums({ eventId }: EventTabProps) {
  const [open, setOpen] = useState<AlbumSummary | null>(null);
  // Going back mounts the list anew, so it reloads and shows renames and covers.
  if (!open) return <AlbumList eventId={eventId} onOpen={setOpen} />;
  return (
    <AlbumDetail
      eventId={eventId}
      album={open}
      onBack={() => setOpen(null)}
      onRenamed={(name) => setOpen((album) => (album ? { ...album, name } : album))}
    />
  );
}
