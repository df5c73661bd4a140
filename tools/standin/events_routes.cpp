// The stand-in's events, galleries, deleted media, batches, covers and themes.
#include <algorithm>

#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"

namespace fennick::standin {
namespace {

// The capture takes anything up to the next slash, not just ids in the form create_event makes; an
// unknown one is answered by with_event with 404.
const std::string kEvent = "/events/([^/]+)";
// The service's own limit on one batch request.
constexpr std::size_t kBatchLimit = 100;

// Deleted media are found too, because restoring needs them. Callers for which a deleted medium
// must not count have to test the flag themselves.
Medium* find_medium(Event& event, std::int64_t id) {
  auto it = std::find_if(event.media.begin(), event.media.end(), [&](const Medium& m) { return m.media_id == id; });
  return it == event.media.end() ? nullptr : &*it;
}

json event_stats(const Event& event) {
  std::int64_t photos = 0, videos = 0, deleted = 0;
  for (const auto& m : event.media) {
    // The deleted test comes first so that such media stay out of both type counts. What is not a
    // video counts as a photo, raw files included. One photo, one deleted photo, one raw and one
    // video give 2 photos, 1 video, total_media 3, deleted_media 1 and uploaded_media 4.
    if (m.deleted) {
      ++deleted;
    } else if (m.media_type == "video") {
      ++videos;
    } else {
      ++photos;
    }
  }
  return {{"total_media", photos + videos}, {"total_photos", photos}, {"total_videos", videos},
          {"total_participants", event.participants.size()}, {"deleted_media", deleted},
          {"uploaded_media", event.media.size()}, {"total_downloads", 0}, {"storage_used_mb", 0}};
}

json media_list(Server& server, const Event& event, bool deleted, const std::optional<std::string>& type) {
  json items = json::array();
  const std::string id = event.info["event_id"];
  for (const auto& m : event.media) {
    // Without a type the filter is off. A type that no medium has gives an empty list, not an
    // error.
    if (m.deleted == deleted && (!type || m.media_type == *type)) items.push_back(medium_json(server.base_url(), id, m));
  }
  return items;
}

// Marks the listed media deleted or not; the body must hold 1 to 100 ids.
Response batch(Event& event, const Request& request, bool deleted) {
  json body = request.json();
  if (!body.is_object() || !body.contains("media_ids") || !body["media_ids"].is_array()) {
    return unprocessable("media_ids is required");
  }
  const json& ids = body["media_ids"];
  // The limit counts the ids as sent, so repeated ones count towards it.
  if (ids.empty() || ids.size() > kBatchLimit) return unprocessable("between 1 and 100 media_ids per request");
  std::int64_t done = 0;
  for (const auto& id : ids) {
    if (!id.is_number_integer()) return unprocessable("media_ids must be integers");
    // Only real changes are counted: unknown ids and media already in the wanted state are passed
    // over. Deleting 1005, 1005, 9 with 1005 live gives 1, because the second 1005 is already
    // deleted and 9 does not exist.
    if (Medium* m = find_medium(event, id.get<std::int64_t>()); m && m->deleted != deleted) {
      m->deleted = deleted;
      ++done;
    }
  }
  return Response::json(200, {{deleted ? "deleted" : "restored", done}});
}

void install_event_crud(Server& server) {
  server.route("GET", kEvent, with_event(server, [](Event& e, const Request&) { return Response::json(200, e.info); }));
  server.route("PATCH", kEvent, with_event(server, [&server](Event& e, const Request& request) {
                 json payload = request.json();
                 // items() also walks arrays, with their indexes as keys, so without this test an
                 // array would write fields named "0", "1" and so on into the event.
                 if (!payload.is_object()) return unprocessable("an object is required");
                 for (const auto& [key, value] : payload.items()) {
                   // The key of an uploaded cover is kept and also turned into the address that
                   // clients load. Json objects are walked in key order, and cover_image_key sorts
                   // before cover_image_url, so a URL sent in the same request is stored last and
                   // wins.
                   if (key == "cover_image_key") {
                     e.info["cover_image_url"] = server.base_url() + "/storage/" + value.get<std::string>();
                   }
                   e.info[key] = value;
                 }
                 return Response::json(200, e.info);
               }));
  server.route("DELETE", kEvent, with_event(server, [&server](Event& e, const Request&) {
                 // The id has to be a copy: erase destroys the event that e refers to, and e must
                 // not be used after it. Media, albums and members go with the event, while cover
                 // files stay, as they are held apart by storage key.
                 const std::string id = e.info["event_id"];
                 server.state<EventsState>().events.erase(id);
                 return Response::empty(204);
               }));
  server.route("GET", kEvent + "/stats", with_event(server, [](Event& e, const Request&) {
                 return Response::json(200, event_stats(e));
               }));
  server.route("PUT", kEvent + "/gallery-theme", with_event(server, [](Event& e, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("theme")) return unprocessable("theme is required");
                 e.info["gallery_theme"] = body["theme"];
                 return Response::json(200, {{"gallery_theme", body["theme"]}});
               }));

  // No event is named here, so with_user is used instead of with_event, and the handler has to
  // take the lock itself. The path also fits the pattern in kEvent, with "my" in place of an id.
  server.route("GET", "/events/my", with_user(server, [&server](const AuthUser& user, const Request&) {
    auto& state = server.state<EventsState>();
    std::lock_guard lock(state.mutex);
    // Newest first, as the service lists them: a new event comes out on top.
    std::vector<const Event*> mine;
    for (const auto& [id, event] : state.events) {
      if (event.owner == user.id) mine.push_back(&event);
    }
    // The map is sorted by id as text, where evt_10000 comes before evt_9999, so its order does
    // not give the age. created_seq compares as a number.
    std::ranges::sort(mine, std::greater{}, [](const Event* e) { return e->created_seq; });
    json items = json::array();
    for (const Event* event : mine) items.push_back(event->info);
    return Response::json(200, {{"items", items}});
  }));
  server.route("POST", "/events", with_user(server, [&server](const AuthUser& user, const Request& request) {
    json payload = request.json();
    if (!payload.is_object() || !payload.contains("name")) return unprocessable("name is required");
    auto& state = server.state<EventsState>();
    std::lock_guard lock(state.mutex);
    // create_event does not lock, so the lock above must cover both it and the lookup below. That
    // also keeps another request from removing the event in between.
    std::string id = state.create_event(user.id, payload);
    return Response::json(201, state.events.at(id).info);
  }));
}

void install_gallery(Server& server) {
  server.route("GET", kEvent + "/gallery", with_event(server, [&server](Event& e, const Request& request) {
                 json items = media_list(server, e, false, query_value(request, "media_type"));
                 // total is taken before paging, so a client knows when to stop: of 120 media,
                 // offset=100 returns 20 items and total 120.
                 return Response::json(200, {{"items", page(request, items)}, {"total", items.size()}});
               }));
  server.route("GET", kEvent + "/media/deleted", with_event(server, [&server](Event& e, const Request& request) {
                 json items = media_list(server, e, true, std::nullopt);
                 return Response::json(200, {{"items", page(request, items)}, {"total", items.size()}});
               }));
  server.route("POST", kEvent + "/media/([^/]+)/restore", with_event(server, [](Event& e, const Request& request) {
                 auto id = id_param(request, 1);
                 // This route's capture is not limited to digits, so text that is no number can
                 // arrive. id_param then gives none, and the request ends in the same 404 as an
                 // unknown id.
                 Medium* m = id ? find_medium(e, *id) : nullptr;
                 // A medium that is not deleted is refused as well, unlike in batch-restore, which
                 // passes over it.
                 if (!m || !m->deleted) return not_found("deleted medium");
                 m->deleted = false;
                 return Response::json(200, {{"media_id", m->media_id}, {"restored", true}});
               }));
  server.route("POST", kEvent + "/media/batch-delete",
               with_event(server, [](Event& e, const Request& request) { return batch(e, request, true); }));
  server.route("POST", kEvent + "/media/batch-restore",
               with_event(server, [](Event& e, const Request& request) { return batch(e, request, false); }));
}

// A cover can be set in two ways. For a new file the client asks for an upload URL, puts the bytes
// there and then patches the event with cover_image_key; nothing on the event changes before that
// patch. For a medium already in the event, cover-from-media does it in one request.
void install_covers(Server& server) {
  server.route("POST", kEvent + "/cover/upload-url", with_event(server, [&server](Event& e, const Request& request) {
                 auto filename = query_value(request, "filename");
                 if (!filename || filename->empty()) return unprocessable("filename is required");
                 // A fresh serial goes into each key, as in covers/evt_1001/1002-cover, so a later
                 // upload does not replace an earlier file. The filename is required but does not
                 // enter the key.
                 std::string key = "covers/" + e.info["event_id"].get<std::string>() + "/" +
                                   std::to_string(server.state<EventsState>().next_id()) + "-cover";
                 std::string url = server.base_url() + "/storage/" + key + "?X-Signature=standin-presigned";
                 return Response::json(200, {{"upload_url", url}, {"cover_image_key", key}});
               }));
  // Storage: a presigned PUT carries its credential in the query, and like
  // object storage refuses a second one in an Authorization header.
  server.route("PUT", "/storage/(covers/.+)", [&server](const Request& request) {
    // This handler runs without with_user or with_event. The signature is tested before the
    // header, so a request that fails both tests gets 403.
    if (query_value(request, "X-Signature") != "standin-presigned") return Response::text(403, "SignatureDoesNotMatch");
    if (request.header("Authorization")) return Response::text(400, "InvalidArgument: only one auth mechanism allowed");
    auto& state = server.state<EventsState>();
    std::lock_guard lock(state.mutex);
    // The capture holds the whole key, "covers/" included, which is the same string handed out as
    // cover_image_key. Putting to the same key again replaces the object.
    state.covers[request.params.at(0)] = StoredObject{request.body_bytes(), request.header("Content-Type").value_or("")};
    return Response::empty(200);
  });
  server.route("GET", "/storage/(covers/.+)", [&server](const Request& request) {
    auto& state = server.state<EventsState>();
    std::lock_guard lock(state.mutex);
    auto it = state.covers.find(request.params.at(0));
    if (it == state.covers.end()) return Response::text(404, "NoSuchKey");
    // The bytes are copied into the response while the lock is still held, so a later upload to
    // this key cannot change a reply under way.
    return Response{200, it->second.bytes, it->second.content_type, {}};
  });
  server.route("POST", kEvent + "/cover-from-media", with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("media_id") || !body["media_id"].is_number_integer()) {
                   return unprocessable("media_id is required");
                 }
                 Medium* m = find_medium(e, body["media_id"].get<std::int64_t>());
                 // A deleted medium is treated like an unknown one, so it cannot become the cover.
                 if (!m || m->deleted) return not_found("medium");
                 json cover = medium_json(server.base_url(), e.info["event_id"], *m);
                 e.info["cover_image_url"] = cover["url"];
                 // With a json default, value() returns json too, so a focal point is stored just
                 // as it was sent. Both coordinates are written each time, so a new cover does not
                 // inherit the old one's focal point.
                 e.info["cover_focal_x"] = body.value("focal_x", json(0.5));
                 e.info["cover_focal_y"] = body.value("focal_y", json(0.5));
                 return Response::json(200, {{"cover_image_url", cover["url"]}});
               }));
}

}  // namespace

// Registration only; the handlers find EventsState through the server when a request comes in.
void install_event_routes(Server& server) {
  install_event_crud(server);
  install_gallery(server);
  install_covers(server);
}

}  // namespace fennick::standin
