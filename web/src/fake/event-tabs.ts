// The fake host's answers for an event's albums, people, deleted media, clients' selections and
// insights, kept in memory over the event's gallery so the tabs can be clicked through.
import type { MediaItem } from "../media/item";
import type { FakeBridge } from "./bridge";

interface FakeAlbum {
  id: number;
  name: string;
  media: number[];
  cover?: number;
}

const page = (items: unknown[], args: Record<string, unknown>) =>
  items.slice(Number(args.offset), Number(args.offset) + Number(args.limit));

export function scriptEventTabs(fake: FakeBridge, media: Record<string, MediaItem[]>): void {
  const albums = new Map<string, FakeAlbum[]>();
  const deleted = new Map<string, MediaItem[]>();
  let nextId = 500;
  const gallery = (args: Record<string, unknown>) => media[String(args.eventId)] ?? [];
  const albumsOf = (args: Record<string, unknown>) => {
    const key = String(args.eventId);
    if (!albums.has(key)) {
      const first = gallery(args).slice(0, 3).map((m) => m.media_id);
      albums.set(key, first.length ? [{ id: nextId++, name: "Ceremony", media: first, cover: first[0] }] : []);
    }
    return albums.get(key)!;
  };
  const album = (args: Record<string, unknown>) => {
    const found = albumsOf(args).find((a) => a.id === Number(args.albumId));
    if (!found) throw 'backend 404: {"detail":"album not found"}';
    return found;
  };
  const itemsOf = (args: Record<string, unknown>, ids: number[]) => gallery(args).filter((m) => ids.includes(m.media_id));

  fake.handle("albums_list", (args) => ({
    items: albumsOf(args).map((a) => ({
      id: a.id,
      name: a.name,
      media_count: a.media.length,
      cover_url: itemsOf(args, a.cover === undefined ? [] : [a.cover])[0]?.thumbnail ?? null,
    })),
  }));
  fake.handle("album_create", (args) => {
    const created = { id: nextId++, name: String(args.name), media: [] };
    albumsOf(args).push(created);
    return { id: created.id, name: created.name };
  });
  fake.handle("album_detail", (args) => ({ media: page(itemsOf(args, album(args).media), args) }));
  fake.handle("album_add_media", (args) => {
    const a = album(args);
    const added = (args.mediaIds as number[]).filter((id) => !a.media.includes(id));
    a.media.push(...added);
    return { added };
  });
  fake.handle("album_remove_media", (args) => {
    const a = album(args);
    a.media = a.media.filter((id) => id !== Number(args.mediaId));
    return null;
  });
  fake.handle("album_update", (args) => {
    const a = album(args);
    const payload = args.payload as { name?: string; cover_media_id?: number };
    if (payload.name !== undefined) a.name = payload.name;
    if (payload.cover_media_id !== undefined) a.cover = payload.cover_media_id;
    return { id: a.id, name: a.name };
  });
  fake.handle("album_delete", (args) => {
    albums.set(String(args.eventId), albumsOf(args).filter((a) => a.id !== Number(args.albumId)));
    return null;
  });
  fake.reply("cover_from_media", {});

  fake.handle("clusters_list", (args) => {
    const shots = gallery(args);
    const people = [];
    for (let i = 0; i < shots.length; i += 3) {
      people.push({ person_id: i / 3 + 1, crop_url: shots[i].thumbnail ?? null, photo_count: Math.min(3, shots.length - i) });
    }
    return { status: people.length ? "ready" : "empty", people };
  });
  fake.handle("cluster_photos", (args) => ({
    items: page(gallery(args).slice((Number(args.personId) - 1) * 3, Number(args.personId) * 3), args),
  }));
  fake.reply("clusters_rebuild", { status: "building" });

  fake.handle("deleted_list", (args) => ({ items: page(deleted.get(String(args.eventId)) ?? [], args) }));
  fake.handle("batch_restore", (args) => {
    const ids = args.mediaIds as number[];
    deleted.set(String(args.eventId), (deleted.get(String(args.eventId)) ?? []).filter((m) => !ids.includes(m.media_id)));
    return { requested: ids.length, processed: ids.length, chunks: Math.ceil(ids.length / 100) };
  });

  fake.handle("album_selections_received", (args) => {
    const shots = gallery(args);
    if (shots.length === 0) return { people: 0, selections: [] };
    const picks = shots.slice(0, 4);
    return { people: 1, selections: [{ attendee_id: 1, name: "Mara Quinn", count: picks.length, items: picks }] };
  });
  fake.reply("download_activity", {
    total_clients: 2,
    total_downloads: 14,
    clients: [
      { user_id: 1, display_name: "Mara Quinn", user_role: "attendee", download_count: 11, distinct_media_count: 9, last_download_at: "2025-06-20T10:00:00Z" },
      { user_id: 2, display_name: "Ana Lopez", user_role: "owner", download_count: 3, distinct_media_count: 3, last_download_at: "2025-06-18T09:00:00Z" },
    ],
  });
  fake.handle("event_engagement", (args) => {
    const top = gallery(args)
      .slice(0, 4)
      .map((m, i) => ({ media_id: m.media_id, thumbnail_url: m.thumbnail ?? null, count: 4 - i }));
    return {
      totals: { engaged_photos: top.length, downloads: 10, favorites: 3, selections: 4 },
      top_downloaded: top,
      top_favorited: top.slice(0, 2),
      top_selected: [],
    };
  });
}
