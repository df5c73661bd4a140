// Where new photos land: an event and, optionally, one of its albums. Camera Connect and the
// watched-folder card both ask this; each keeps its own texts, the choosing works the same.
import { albumsList } from "../../api/commands";
import type { LoaderState } from "../../api/useLoader";
import { useLoader } from "../../api/useLoader";
import { Field, Select } from "../../kit";
import { collectionItems, type Collection } from "../upload/rules";

/** The albums of an event; none while no event is chosen. */
export function useEventAlbums(eventId: string): LoaderState<Collection[]> {
  return useLoader(async () => (eventId ? collectionItems(await albumsList(eventId)) : []), [eventId]);
}

export interface EventChoice {
  label: string;
  hint?: string;
  /** The one entry shown when there is no event to choose. */
  noneText: string;
  disabled?: boolean;
}

export interface EventAlbumPickerProps {
  events: readonly { id: string; name: string }[];
  eventId: string;
  onEvent: (id: string) => void;
  /** Null leaves the event out, for a picker bound to one event. */
  eventChoice: EventChoice | null;
  albums: Pick<LoaderState<Collection[]>, "data" | "loading">;
  albumId: number | null;
  onAlbum: (id: number | null) => void;
}

export function EventAlbumPicker({ events, eventId, onEvent, eventChoice, albums, albumId, onAlbum }: EventAlbumPickerProps) {
  return (
    <div className={eventChoice ? "form-row2" : undefined}>
      {eventChoice && (
        <Field label={eventChoice.label} hint={eventChoice.hint}>
          <Select
            aria-label={eventChoice.label}
            value={eventId}
            disabled={eventChoice.disabled || events.length === 0}
            onChange={(e) => onEvent(e.target.value)}
          >
            {events.length === 0 && <option value="">{eventChoice.noneText}</option>}
            {events.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name}
              </option>
            ))}
          </Select>
        </Field>
      )}
      <Field label="Collection" hint="Optional — defaults to the whole event">
        <Select
          aria-label="Collection"
          value={albumId === null ? "" : String(albumId)}
          disabled={albums.loading || !eventId}
          onChange={(e) => onAlbum(e.target.value === "" ? null : Number(e.target.value))}
        >
          <option value="">Whole event</option>
          {(albums.data ?? []).map((a) => (
            <option key={a.id} value={String(a.id)}>
              {a.name}
            </option>
          ))}
        </Select>
      </Field>
    </div>
  );
}
