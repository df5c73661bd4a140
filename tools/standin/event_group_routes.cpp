// The stand-in's albums, face clusters, participants, editors and link imports.
#include <algorithm>

#include "standin/events_state.hpp"

namespace fennick::standin {
namespace {

// Capture 0 of each route built on this is the event id. with_event looks the event up by it, so
// this group has to stay the first one in a pattern.
const std::string kEvent = "/events/([^/]+)";
// The sign is allowed so that a negative id still reaches the handler. A run of digits too long
// for 64 bits matches as well, and id_param then gives none.
const std::string kId = "(-?[0-9]+)";
// How many photos the stand-in puts into one face cluster.
constexpr std::size_t kPhotosPerPerson = 3;

// The pointer leads into the vector itself, so callers edit the record in place. It holds only
// until the vector grows or loses an element; null means no match.
template <class T>
T* find_by_id(std::vector<T>& items, std::int64_t id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

template <class T>
bool erase_by_id(std::vector<T>& items, std::int64_t id) {
  return std::erase_if(items, [&](const T& item) { return item.id == id; }) > 0;
}

// The result keeps the order of event.media, and the cluster routes derive person ids from
// positions in it. Its pointers stay good only while event.media is unchanged, which the lock held
// by with_event ensures during a handler.
std::vector<const Medium*> photos(const Event& event) {
  std::vector<const Medium*> out;
  for (const auto& m : event.media) {
    if (!m.deleted && m.media_type == "photo") out.push_back(&m);
  }
  return out;
}

json album_json(Server& server, const Event& event, const Album& album) {
  // media_count is the number of ids the album holds. Deleting a medium only sets its flag and
  // leaves the id in the album, so the count does not drop.
  json out = {{"id", album.id}, {"name", album.name}, {"media_count", album.media.size()}};
  if (album.description) out["description"] = *album.description;
  out["cover_url"] = nullptr;
  for (const auto& m : event.media) {
    // cover_media_id is optional, and an empty optional equals no id. An album without a cover
    // therefore keeps the null set above, as does one whose cover id matches no medium of the
    // event.
    if (album.cover_media_id == m.media_id) out["cover_url"] = medium_json(server.base_url(), event.info["event_id"], m)["url"];
  }
  return out;
}

void install_albums(Server& server) {
  // Captures run from the left: 0 is the event, 1 the album, and 2 the medium where a route below
  // adds another kId.
  const std::string album = kEvent + "/albums/" + kId;
  server.route("GET", kEvent + "/albums", with_event(server, [&server](Event& e, const Request&) {
                 json items = json::array();
                 for (const auto& a : e.albums) items.push_back(album_json(server, e, a));
                 return Response::json(200, {{"items", items}});
               }));
  server.route("POST", kEvent + "/albums", with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 // The order of the tests matters: indexing a json value that is neither an object
                 // nor null with a string key throws, so the object test comes first.
                 if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
                   return unprocessable("name is required");
                 }
                 Album a{server.state<EventsState>().next_id(), body["name"], std::nullopt, std::nullopt, {}};
                 if (body.contains("description")) a.description = body["description"].get<std::string>();
                 // The list gets a copy, so the local album can still be used to build the reply.
                 e.albums.push_back(a);
                 return Response::json(201, album_json(server, e, a));
               }));
  server.route("GET", album, with_event(server, [&server](Event& e, const Request& request) {
                 // A capture that does not fit 64 bits becomes 0. next_id hands out ids from 1001
                 // upward, so 0 finds no album and the answer is the ordinary 404.
                 Album* a = find_by_id(e.albums, id_param(request, 1).value_or(0));
                 if (!a) return not_found("album");
                 json media = json::array();
                 // Walking the event's media rather than the album's ids gives the list in upload
                 // order, whatever order the ids were added to the album.
                 for (const auto& m : e.media) {
                   if (std::ranges::count(a->media, m.media_id)) media.push_back(medium_json(server.base_url(), e.info["event_id"], m));
                 }
                 json out = album_json(server, e, *a);
                 // Only this list is cut by offset and limit; media_count from album_json still
                 // covers the whole album.
                 out["media"] = page(request, media);
                 return Response::json(200, out);
               }));
  server.route("PATCH", album, with_event(server, [&server](Event& e, const Request& request) {
                 Album* a = find_by_id(e.albums, id_param(request, 1).value_or(0));
                 if (!a) return not_found("album");
                 json body = request.json();
                 // A key that is absent from the body leaves its field as it was, so a rename does
                 // not touch the cover.
                 if (body.contains("name")) a->name = body["name"];
                 if (body.contains("cover_media_id")) a->cover_media_id = body["cover_media_id"].get<std::int64_t>();
                 return Response::json(200, album_json(server, e, *a));
               }));
  server.route("DELETE", album, with_event(server, [](Event& e, const Request& request) {
                 Album* a = find_by_id(e.albums, id_param(request, 1).value_or(0));
                 if (!a) return not_found("album");
                 auto flag = query_value(request, "delete_with_media");
                 // An absent flag is an empty optional, which differs from both strings, so it is
                 // refused too. The caller has to choose explicitly. An unknown album has already
                 // been answered with 404 by then.
                 if (flag != "true" && flag != "false") return unprocessable("delete_with_media must be true or false");
                 if (flag == "true") {
                   for (auto& m : e.media) {
                     // The media are only flagged and stay in event.media, so the restore routes
                     // can bring them back. The album itself is gone for good, and other albums
                     // that hold the same ids keep them.
                     if (std::ranges::count(a->media, m.media_id)) m.deleted = true;
                   }
                 }
                 // This has to come last: it removes the element that a points to, and the loop
                 // above still reads the album's ids. The id is passed by value, so it survives
                 // the removal.
                 erase_by_id(e.albums, a->id);
                 return Response::empty(204);
               }));
  server.route("POST", album + "/media", with_event(server, [](Event& e, const Request& request) {
                 Album* a = find_by_id(e.albums, id_param(request, 1).value_or(0));
                 if (!a) return not_found("album");
                 json body = request.json();
                 // Indexing a mutable json object with a missing key inserts null instead of
                 // throwing, so is_array catches both a missing and a wrongly typed media_ids.
                 if (!body.is_object() || !body["media_ids"].is_array()) return unprocessable("media_ids is required");
                 json added = json::array();
                 for (const auto& id : body["media_ids"]) {
                   auto value = id.get<std::int64_t>();
                   bool known = std::ranges::any_of(e.media, [&](const Medium& m) { return m.media_id == value; });
                   // Unknown ids and ids already in the album are skipped without an error. With
                   // 1005 in the album and 1006 known to the event, the ids 1005, 1006, 1006, 9
                   // yield added = [1006], since the second 1006 finds the first one in place.
                   if (known && !std::ranges::count(a->media, value)) {
                     a->media.push_back(value);
                     added.push_back(value);
                   }
                 }
                 return Response::json(200, {{"added", added}});
               }));
  server.route("DELETE", album + "/media/" + kId, with_event(server, [](Event& e, const Request& request) {
                 Album* a = find_by_id(e.albums, id_param(request, 1).value_or(0));
                 // The null test comes first so that the erase never goes through a null album.
                 // std::erase returns the number removed, so 0 means the medium was not in this
                 // album. The medium itself stays in the event.
                 if (!a || std::erase(a->media, id_param(request, 2).value_or(0)) == 0) return not_found("album medium");
                 return Response::empty(204);
               }));
  server.route("GET", kEvent + "/album-selection/received", with_event(server, [](Event&, const Request&) {
                 // No client has picked yet: no groups, and the number of people who picked is 0.
                 return Response::json(200, {{"selections", json::array()}, {"people", 0}});
               }));
}

void install_clusters(Server& server) {
  // Faces are grouped on a rebuild: every few photos make one person.
  server.route("GET", kEvent + "/clusters", with_event(server, [&server](Event& e, const Request&) {
                 // A rebuild finishes here, on the first read after it was asked for, so a client
                 // that polls sees "ready" or "empty" and not "building". Without a rebuild the
                 // status stays as it is, and a new event starts as "empty".
                 if (e.cluster_status == "building") e.cluster_status = photos(e).empty() ? "empty" : "ready";
                 json people = json::array();
                 auto shots = photos(e);
                 if (e.cluster_status == "ready") {
                   // Each step starts one person, whose first photo supplies the crop. Seven
                   // photos give i = 0, 3, 6, so persons 1, 2, 3 with counts 3, 3 and min(3, 7 -
                   // 6) = 1.
                   for (std::size_t i = 0; i < shots.size(); i += kPhotosPerPerson) {
                     people.push_back({{"person_id", i / kPhotosPerPerson + 1},
                                       {"crop_url", medium_json(server.base_url(), e.info["event_id"], *shots[i])["url"]},
                                       {"photo_count", std::min(kPhotosPerPerson, shots.size() - i)}});
                   }
                 }
                 return Response::json(200, {{"status", e.cluster_status}, {"people", people}});
               }));
  server.route("GET", kEvent + "/clusters/" + kId + "/photos", with_event(server, [&server](Event& e, const Request& request) {
                 auto shots = photos(e);
                 std::int64_t person = id_param(request, 1).value_or(0);
                 json items = json::array();
                 for (std::size_t i = 0; i < shots.size(); ++i) {
                   // This must be the same arithmetic as in the people list, or a person would
                   // open with another one's photos. Positions 0 to 2 give person 1, 3 to 5 give
                   // person 2. An id outside the range matches nothing and yields an empty list,
                   // not a 404.
                   if (static_cast<std::int64_t>(i / kPhotosPerPerson + 1) == person) {
                     items.push_back(medium_json(server.base_url(), e.info["event_id"], *shots[i]));
                   }
                 }
                 return Response::json(200, {{"items", page(request, items)}});
               }));
  server.route("POST", kEvent + "/clusters/rebuild", with_event(server, [](Event& e, const Request&) {
                 // Only the status changes here; the next read of the cluster list settles it.
                 // Groups are not stored but computed from the current photos on each request, so
                 // deleting a photo can shift later ones to another person.
                 e.cluster_status = "building";
                 return Response::json(202, {{"status", "building"}});
               }));
}

json member_json(const Member& m) {
  // The name shown falls back from email to phone to an empty string. The explicit json(...) on
  // both sides of each choice below gives the two branches one common type, so a missing value is
  // sent as null.
  return {{"id", m.id}, {"display_name", m.email.value_or(m.phone.value_or(""))},
          {"email", m.email ? json(*m.email) : json(nullptr)}, {"phone", m.phone ? json(*m.phone) : json(nullptr)},
          {"status", m.status}};
}

// One set of routes serves several member lists: the pointer to member picks the vector inside
// whichever event a request names. The handlers outlive this call, so they capture that pointer by
// value.
void install_members(Server& server, const std::string& segment, std::vector<Member> Event::*list) {
  server.route("GET", kEvent + "/" + segment, with_event(server, [list](Event& e, const Request&) {
                 json items = json::array();
                 for (const auto& m : e.*list) items.push_back(member_json(m));
                 return Response::json(200, {{"items", items}});
               }));
  server.route("POST", kEvent + "/" + segment, with_event(server, [&server, list](Event& e, const Request& request) {
                 json body = request.json();
                 if (!body.is_object()) return unprocessable("an object is required");
                 // The id is drawn before the contact details are checked, so a refused request
                 // uses one up. Ids are unique but need not be consecutive.
                 Member m{server.state<EventsState>().next_id(), std::nullopt, std::nullopt, "requested"};
                 if (body.contains("email")) m.email = body["email"].get<std::string>();
                 if (body.contains("phone")) m.phone = body["phone"].get<std::string>();
                 if (!m.email && !m.phone) return unprocessable("email or phone is required");
                 (e.*list).push_back(m);
                 json out = member_json(m);
                 // With both an email and a phone given, email decides the delivery.
                 out["invite_delivery"] = m.email ? "email" : "in_app";
                 return Response::json(201, out);
               }));
  server.route("DELETE", kEvent + "/" + segment + "/" + kId, with_event(server, [list](Event& e, const Request& request) {
                 if (!erase_by_id(e.*list, id_param(request, 1).value_or(0))) return not_found("member");
                 return Response::empty(204);
               }));
}

std::optional<std::string> provider_of(const std::string& url) {
  struct Known {
    const char* host;
    const char* provider;
  };
  constexpr Known known[] = {{"drive.google.com", "google_drive_link"}, {"dropbox.com", "dropbox_link"},
                             {"1drv.ms", "onedrive_link"},              {"onedrive.live.com", "onedrive_link"},
                             {"photos.app.goo.gl", "google_photos_link"}};
  // The scheme is compared exactly, so a plain http link has no provider, even for a listed
  // service, and the start route answers it with 422.
  if (!url.starts_with("https://")) return std::nullopt;
  for (const auto& k : known) {
    if (url.find(k.host) != std::string::npos) return std::string(k.provider);
  }
  return std::nullopt;
}

// The totals are constants, since LinkImport keeps no counters; status is the field that changes
// over an import's life.
json import_json(const LinkImport& i) {
  return {{"id", i.id},         {"status", i.status}, {"provider", i.provider}, {"total_imported", 0},
          {"total_failed", 0},  {"total_expected", 0}, {"created_at", i.created_at}, {"keep_synced", false},
          {"error_message", nullptr}};
}

void install_imports(Server& server) {
  // One import at a time per event; another start meanwhile waits two minutes.
  server.route("POST", kEvent + "/import-from-link", with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 std::string url = body.is_object() && body["url"].is_string() ? body["url"].get<std::string>() : "";
                 // The link is judged before the running check, so an unsupported one gets 422
                 // even while another import is active, and not a 429 that invites a retry.
                 auto provider = provider_of(url);
                 if (!provider) {
                   return Response::json(422, {{"detail", {{"code", "unknown_provider"}, {"message", "unsupported link"}}}});
                 }
                 // Only unfinished imports block a new one. A cancelled import stays in the list
                 // but no longer counts, so a cancel frees the event for the next start at once.
                 bool running = std::ranges::any_of(e.imports, [](const LinkImport& i) {
                   return i.status == "queued" || i.status == "running";
                 });
                 if (running) {
                   Response busy = Response::json(429, {{"detail", {{"code", "already_running"}, {"message", "an import is running"}}}});
                   busy.headers.emplace_back("Retry-After", "120");
                   return busy;
                 }
                 LinkImport i{server.state<EventsState>().next_id(), url, *provider, "queued", standin_now()};
                 e.imports.push_back(i);
                 return Response::json(202, import_json(i));
               }));
  server.route("GET", kEvent + "/imports", with_event(server, [](Event& e, const Request&) {
                 json items = json::array();
                 for (const auto& i : e.imports) items.push_back(import_json(i));
                 return Response::json(200, {{"items", items}});
               }));
  server.route("GET", kEvent + "/imports/" + kId, with_event(server, [](Event& e, const Request& request) {
                 LinkImport* i = find_by_id(e.imports, id_param(request, 1).value_or(0));
                 return i ? Response::json(200, import_json(*i)) : not_found("import");
               }));
  server.route("POST", kEvent + "/imports/" + kId + "/cancel", with_event(server, [](Event& e, const Request& request) {
                 LinkImport* i = find_by_id(e.imports, id_param(request, 1).value_or(0));
                 if (!i) return not_found("import");
                 // An import in another state is left alone and still answered with 200 and its
                 // record, so cancelling twice does no harm.
                 if (i->status == "queued" || i->status == "running") i->status = "cancelled";
                 return Response::json(200, import_json(*i));
               }));
}

}  // namespace

// These calls only register handlers. No event is touched until a request arrives, so the state
// may still be empty here.
void install_event_group_routes(Server& server) {
  install_albums(server);
  install_clusters(server);
  install_members(server, "participants", &Event::participants);
  install_members(server, "editors", &Event::editors);
  install_imports(server);
}

}  // namespace fennick::standin
