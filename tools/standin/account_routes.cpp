/*
 * Answers account, plugin token, camera, download, statistics and gallery export requests with
 * JSON built from in-memory state. install_account_routes seeds that state and registers the
 * handlers in groups; handlers that read or change AccountState hold its mutex while they do so.
 * The groups meet in that state: a granted download raises a counter that the statistics routes
 * read back, and an export request stores a job that later polls carry to ready. The links handed
 * out by the download and export routes point back to storage routes on the same server, whose
 * bodies medium_bytes generates from an id.
 */
#include "standin/account_routes.hpp"

#include <algorithm>

#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"
#include "standin/events_state.hpp"

namespace fennick::standin {
namespace {

// How long a camera session's credentials hold: a day's shoot, as the service gives them.
constexpr std::chrono::hours kCameraSessionLife{12};

// Both fragments hold one capture group, so each use in a route takes one parameter index, from 0
// on the left. In kEvent + "/media/" + kId the event is parameter 0 and the media id is parameter
// 1; another group placed before them shifts the indexes the handlers pass to id_param and
// params.at.
const std::string kEvent = "/events/([^/]+)";
const std::string kId = "(-?[0-9]+)";

// The header wins over the signed-in user only when it is present and not empty. The plugin token
// routes list, create and revoke under this id, so a token made with the header is found again
// only by a request that resolves to the same owner.
std::string acting_owner(const AuthUser& user, const Request& request) {
  auto acting = request.header("X-Acting-Photographer-Id");
  return acting && !acting->empty() ? *acting : user.id;
}

// Leaves out the token's secret text, since this shape also serves the list. The create route adds
// it to its own answer.
json token_json(const PluginToken& t) {
  return {{"id", t.id}, {"label", t.label}, {"created_at", t.created_at}, {"last_used_at", nullptr},
          {"revoked", t.revoked}};
}

// Returns null when the event has no such medium. The pointer leads into the event's own media, so
// use it only while that collection stays unchanged and, where the events mutex guards it, while
// the lock is held.
Medium* find_medium(Event& event, std::int64_t id) {
  auto it = std::find_if(event.media.begin(), event.media.end(), [&](const Medium& m) { return m.media_id == id; });
  return it == event.media.end() ? nullptr : &*it;
}

// The handlers outlive this call and capture the server by reference where they need its state, so
// the server object must outlive its routes.
void install_account_reads(Server& server) {
  server.route("GET", "/system/settings", with_user(server, [&server](const AuthUser&, const Request&) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 return Response::json(200, state.settings);
               }));
  server.route("GET", "/plans/mine", with_user(server, [](const AuthUser&, const Request&) {
                 return Response::json(200, {{"account_plan",
                                              {{"label", "Starter"}, {"tier", "starter"}, {"active_event_limit", 5},
                                               {"storage_used_bytes", 0}, {"storage_budget_bytes", 53687091200}}}});
               }));
  server.route("GET", "/orders/photographer-pro", with_user(server, [](const AuthUser&, const Request&) {
                 return Response::json(200, {{"active", false}, {"display_name", nullptr}, {"package_key", nullptr},
                                             {"expires_at", nullptr}});
               }));
  server.route("GET", "/packages", with_user(server, [](const AuthUser&, const Request& request) {
                 json packages = json::array();
                 // Another role_scope, or none, still gets a 200 with an empty package list, not
                 // an error.
                 if (query_value(request, "role_scope") == "photographer") {
                   packages.push_back({{"key", "pro_monthly"}, {"display_name", "Pro"}, {"tagline", "More events"},
                                       {"badge", nullptr}, {"price_rupees", 999}, {"duration_days", 30},
                                       {"perks", {"Unlimited events"}}, {"sort_order", 1}});
                 }
                 return Response::json(200, {{"photographer_packages", packages}});
               }));
  server.route("GET", "/activity", with_user(server, [](const AuthUser&, const Request& request) {
                 json items = json::array();
                 // Builds the same 45 entries, with ids 1 to 45, for each request and leaves it to
                 // page to choose what is sent. The event_id is echoed from the query, or is empty
                 // when the query has none; it filters nothing.
                 for (int i = 0; i < 45; ++i) {
                   items.push_back({{"id", i + 1}, {"type", "upload"}, {"message", "Photos uploaded"},
                                    {"created_at", standin_now()}, {"actor_role", "photographer"},
                                    {"event_id", query_value(request, "event_id").value_or("")}});
                 }
                 return Response::json(200, {{"items", page(request, items)}});
               }));
  server.route("GET", "/me/managed-pages", with_user(server, [](const AuthUser&, const Request&) {
                 return Response::json(200, {{"items", json::array()}});
               }));
}

void install_plugin_tokens(Server& server) {
  const std::string tokens = "/photographer/plugin-tokens";
  server.route("GET", tokens, with_user(server, [&server](const AuthUser& user, const Request& request) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 json list = json::array();
                 for (const auto& t : state.plugin_tokens) {
                   if (t.owner == acting_owner(user, request)) list.push_back(token_json(t));
                 }
                 return Response::json(200, list);
               }));
  server.route("POST", tokens, with_user(server, [&server](const AuthUser& user, const Request& request) {
                 json body = request.json();
                 // The label's type is checked here because it is converted to a string below, and
                 // that conversion throws for other JSON types.
                 if (!body.is_object() || !body.contains("label") || !body["label"].is_string()) {
                   return unprocessable("label is required");
                 }
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // Braced initialisers run from left to right, so the id is drawn first and the
                 // number in the secret second. If the counter gives 7 and then 8, token 7 carries
                 // "fpt_8_secret"; one creation uses up two numbers.
                 PluginToken t{state.next_id(), acting_owner(user, request), body["label"],
                               "fpt_" + std::to_string(state.next_id()) + "_secret", standin_now()};
                 state.plugin_tokens.push_back(t);
                 json answer = token_json(t);
                 // The only answer in these routes that carries the secret; a client that loses it
                 // can't read it back from the list.
                 answer["token"] = t.token;
                 return Response::json(201, answer);
               }));
  server.route("DELETE", tokens + "/" + kId, with_user(server, [&server](const AuthUser& user, const Request& request) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 for (auto& t : state.plugin_tokens) {
                   // The owner must match as well, so another owner's token gets the same
                   // not-found answer as an unknown id. If id_param yields no value, the
                   // comparison is false for each token and the request also ends as not found.
                   if (t.id == id_param(request, 0) && t.owner == acting_owner(user, request)) {
                     // The token is marked and stays in the list, where it shows as revoked.
                     // Revoking it again finds it and answers 204 once more.
                     t.revoked = true;
                     return Response::empty(204);
                   }
                 }
                 return not_found("plugin token");
               }));
}

void install_camera_routes(Server& server) {
  server.route("GET", "/camera-ingest/access", with_user(server, [](const AuthUser&, const Request&) {
                 return Response::json(200, {{"enabled", true}});
               }));
  server.route("GET", "/camera-models", with_user(server, [](const AuthUser&, const Request&) {
                 return Response::json(
                     200, {{"models",
                            {{{"model_key", "z6iii"}, {"label", "Z6III"}, {"make", "Nikon"}, {"note", nullptr},
                              {"selected_protocol", "ftps"}, {"needs_accessory", false}},
                             {{"model_key", "r5"}, {"label", "EOS R5"}, {"make", "Canon"}, {"note", "needs app"},
                              {"selected_protocol", "c2c"}, {"needs_accessory", false}}}}});
               }));
  server.route("GET", "/camera-ingest/root-cert", with_user(server, [&server](const AuthUser&, const Request&) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // The certificate text is copied into the response while the lock is held, and
                 // goes out with its own content type instead of JSON.
                 return Response{200, state.root_cert, "application/x-x509-ca-cert", {}};
               }));
  const std::string sessions = kEvent + "/camera-sessions";
  server.route("POST", sessions, with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 // Must come before the body.value call below, which throws when the JSON is not
                 // an object.
                 if (!body.is_object()) return unprocessable("an object is required");
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // The id and the password take separate numbers from the shared counter. If it
                 // gives 7 and then 8, the session is "cs_7", its user "cam_cs_7" and its password
                 // "pw-8-secret".
                 std::string id = "cs_" + std::to_string(state.next_id());
                 // The request body is kept under "request", so reading the session later shows
                 // what the client sent. The protocol follows protocol_pref and falls back to
                 // "ftps" when the body lacks it.
                 json session = {{"session_id", id}, {"event_id", e.info["event_id"]}, {"host", "127.0.0.1"},
                                 {"port", 990}, {"username", "cam_" + id},
                                 {"password", "pw-" + std::to_string(state.next_id()) + "-secret"},
                                 {"protocol", body.value("protocol_pref", "ftps")},
                                 {"passive_port_range", "50000-50100"}, {"tls_fingerprint", "SHA256:00"},
                                 {"expires_at", text::rfc3339_utc(std::chrono::system_clock::now() + kCameraSessionLife)},
                                 {"received_count", 0}, {"bytes_received", 0},
                                 {"last_seen_at", nullptr}, {"request", body}};
                 state.camera_sessions[id] = session;
                 return Response::json(201, session);
               }));
  // Makes the read or the delete handler from one lookup. The inner lambda copies remove because
  // it is called long after this function has returned; a reference would dangle.
  auto one_session = [&server](bool remove) {
    return with_event(server, [&server, remove](Event&, const Request& request) {
      auto& state = server.state<AccountState>();
      std::lock_guard lock(state.mutex);
      // Parameter 0 is the event from kEvent, so the session id is parameter 1.
      auto it = state.camera_sessions.find(request.params.at(1));
      if (it == state.camera_sessions.end()) return not_found("camera session");
      if (remove) {
        state.camera_sessions.erase(it);
        return Response::empty(204);
      }
      // Works on a copy, so that dropping the password changes only this answer and not the stored
      // session. The create answer is the one place where the password is sent.
      json status = it->second;
      status.erase("password");
      return Response::json(200, status);
    });
  };
  server.route("GET", sessions + "/([^/]+)", one_session(false));
  server.route("DELETE", sessions + "/([^/]+)", one_session(true));
}

void install_download_routes(Server& server) {
  // The allowance of one download; the service counts it and may refuse.
  server.route("POST", kEvent + "/media/" + kId + "/download", with_event(server, [&server](Event& e, const Request& request) {
                 // An id that can't be read and an id the event doesn't hold end alike as not
                 // found, before the allowance is touched.
                 auto id = id_param(request, 1);
                 if (!id || !find_medium(e, *id)) return not_found("media");
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // An unset downloads_left means no limit. With 1 left, the first request is
                 // granted and reports 0 remaining; the next finds 0 and gets the 429, with
                 // neither counter changed.
                 if (state.downloads_left && *state.downloads_left <= 0) {
                   return Response::json(429, {{"detail", {{"code", "download_limit"},
                                                           {"message", "download limit reached for today"}}}});
                 }
                 if (state.downloads_left) --*state.downloads_left;
                 // Counted with or without a limit, by media id alone. The engagement and activity
                 // routes read this map; fetching bytes from the storage routes doesn't add to it.
                 ++state.downloads[*id];
                 return Response::json(200, {{"ok", true}, {"remaining", state.downloads_left.value_or(-1)}});
               }));
  server.route("GET", kEvent + "/media/" + kId + "/raw-original", with_event(server, [&server](Event& e, const Request& request) {
                 auto id = id_param(request, 1);
                 Medium* m = id ? find_medium(e, *id) : nullptr;
                 // A medium that exists but isn't of type "raw" is answered like a missing one.
                 if (!m || m->media_type != "raw") return not_found("raw original");
                 // The event id becomes one segment of a path. A slash left unencoded would split
                 // it in two, and the storage route's ([^/]+) group would no longer match.
                 auto segment = text::encode_path_segment(e.info["event_id"].get<std::string>());
                 return Response::json(200, {{"download_url", server.base_url() + "/storage/raw/" + *segment + "/" +
                                                                  std::to_string(m->media_id)},
                                             {"filename", m->filename}});
               }));
  server.route("GET", kEvent + "/download-quota", with_event(server, [&server](Event&, const Request&) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // Only reads the allowance. Without a limit the client sees remaining -1 together
                 // with unlimited true, so -1 is a marker and not a count.
                 return Response::json(200, {{"remaining", state.downloads_left.value_or(-1)},
                                             {"unlimited", !state.downloads_left.has_value()}});
               }));
  // The links themselves: presigned in the service, so no bearer here.
  server.route("GET", "/storage/(media|raw)/([^/]+)/" + kId, [&server](const Request& request) {
    // This route is registered without with_event and finds the event itself, so it holds the
    // events mutex until the medium's id and size have been used.
    auto& events = server.state<EventsState>();
    std::lock_guard lock(events.mutex);
    // Parameter 0 is "media" or "raw", and both serve the same bytes; the event is therefore
    // parameter 1 and the media id parameter 2.
    auto event = events.events.find(request.params.at(1));
    auto id = id_param(request, 2);
    Medium* m = event == events.events.end() || !id ? nullptr : find_medium(event->second, *id);
    if (!m) return not_found("object");
    return Response{200, medium_bytes(m->media_id, m->size_bytes), "application/octet-stream", {}};
  });
  // The (.+) group lets a name contain slashes, unlike the other path patterns here. Names are
  // those registered through serve_file.
  server.route("GET", "/files/(.+)", [&server](const Request& request) {
    auto& state = server.state<AccountState>();
    std::lock_guard lock(state.mutex);
    auto it = state.files.find(request.params.at(0));
    if (it == state.files.end()) return not_found("file");
    return Response::stream(200, it->second, "application/octet-stream");
  });
}

// The counts cover media of different events in one map, so the walk goes over the event's own
// media and looks each one up. Media without a count are left out, and the list stops growing at
// top entries.
json top_list(const Event& event, const std::map<std::int64_t, int>& counts, std::size_t top) {
  json list = json::array();
  for (const auto& m : event.media) {
    auto it = counts.find(m.media_id);
    if (it != counts.end() && list.size() < top) {
      list.push_back({{"media_id", m.media_id}, {"count", it->second}, {"thumbnail_url", nullptr}});
    }
  }
  return list;
}

void install_statistics_routes(Server& server) {
  server.route("GET", kEvent + "/engagement", with_event(server, [&server](Event& e, const Request& request) {
                 // Clamped while still signed, since a negative value cast to size_t would become
                 // a huge limit. No value gives 12, 0 gives 1 and 500 gives 50.
                 auto top = static_cast<std::size_t>(std::clamp<std::int64_t>(query_int(request, "top", 12), 1, 50));
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 json downloaded = top_list(e, state.downloads, top);
                 int total = 0;
                 for (const auto& entry : downloaded) total += entry["count"].get<int>();
                 return Response::json(200, {{"totals", {{"engaged_photos", downloaded.size()}, {"downloads", total},
                                                         {"favorites", 0}, {"selections", 0}}},
                                             {"top_downloaded", downloaded}, {"top_favorited", json::array()},
                                             {"top_selected", json::array()}});
               }));
  server.route("GET", kEvent + "/download-activity", with_event(server, [&server](Event& e, const Request& request) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // Sums over the event's media only. If one photo was downloaded 3 times and
                 // another 2 times, downloads is 5 and media is 2.
                 int downloads = 0, media = 0;
                 for (const auto& m : e.media) {
                   if (auto it = state.downloads.find(m.media_id); it != state.downloads.end()) {
                     downloads += it->second;
                     ++media;
                   }
                 }
                 json clients = json::array();
                 // Downloads aren't recorded per person, so they are reported as a single client,
                 // or as an empty list when there are none.
                 if (downloads > 0) {
                   bool anonymize = query_value(request, "anonymize") == "true";
                   // Both branches are wrapped in json because the conditional operator needs one
                   // common type, and nullptr and the owner's id have none that keeps a JSON null.
                   clients.push_back({{"user_id", anonymize ? json(nullptr) : json(e.owner)},
                                      {"display_name", anonymize ? "Guest 1" : "Photographer"},
                                      {"user_role", "photographer"}, {"download_count", downloads},
                                      {"distinct_media_count", media}, {"last_download_at", standin_now()}});
                 }
                 // total_clients is taken from the list before paging, so it doesn't shrink with
                 // the page asked for.
                 return Response::json(200, {{"total_clients", clients.size()}, {"total_downloads", downloads},
                                             {"clients", page(request, clients)}});
               }));
}

json zip_json(Server& server, ZipJob& job, const Event& event) {
  // The state follows from the number of polls, not from time, which keeps the change to ready
  // predictable. From a count of 0, the create answer and the first poll say "processing" and the
  // second poll says "ready".
  const bool ready = job.polls >= 2;
  // An empty id list stands for the whole gallery, so the count then comes from the event as it is
  // at this moment and can differ between polls.
  std::size_t count = job.media_ids.empty() ? event.media.size() : job.media_ids.size();
  json out = {{"job_id", job.id}, {"status", ready ? "ready" : "processing"}, {"media_count", count},
              {"skipped_count", 0}, {"byte_size", nullptr}, {"download_url", nullptr}, {"error_message", nullptr}};
  if (ready) {
    out["download_url"] = server.base_url() + "/storage/zip/" + std::to_string(job.id) + ".zip";
    out["byte_size"] = count * 100;
  }
  return out;
}

void install_zip_routes(Server& server) {
  server.route("POST", kEvent + "/gallery/export-zip", with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("size")) return unprocessable("size is required");
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 // A body without media_ids gives an empty list, the same as asking for the whole
                 // gallery. The job's number is drawn before the limit is checked, so a refused
                 // request uses one up too.
                 ZipJob job{state.next_id(), e.info["event_id"], body.value("media_ids", std::vector<std::int64_t>{})};
                 if (job.media_ids.empty()) {
                   // Only whole-gallery exports meet this limit; requests that name media ids pass
                   // as often as they like. A refusal stores no job and sends Retry-After as 86400
                   // seconds, which is one day.
                   if (state.whole_gallery_exported) {
                     return Response{429,
                                     json{{"detail", {{"code", "export_rate_limited"},
                                                      {"message", "a whole gallery once a day"}}}}
                                         .dump(),
                                     "application/json",
                                     {{"Retry-After", "86400"}}};
                   }
                   state.whole_gallery_exported = true;
                 }
                 // Built before the job is moved into the map. A moved-from job could have lost
                 // its media ids, and zip_json would then count the whole gallery.
                 json answer = zip_json(server, job, e);
                 state.zip_jobs[job.id] = std::move(job);
                 return Response::json(202, answer);
               }));
  server.route("GET", kEvent + "/gallery/export-zip/" + kId, with_event(server, [&server](Event& e, const Request& request) {
                 auto& state = server.state<AccountState>();
                 std::lock_guard lock(state.mutex);
                 auto it = state.zip_jobs.find(id_param(request, 1).value_or(0));
                 // The job must belong to the event in the path, so a valid job number under
                 // another event is not found and its poll count stays as it was.
                 if (it == state.zip_jobs.end() || it->second.event_id != e.info["event_id"]) return not_found("export");
                 // Raised before the answer is built, so the current request counts towards
                 // becoming ready.
                 ++it->second.polls;
                 return Response::json(200, zip_json(server, it->second, e));
               }));
  // Needs no signed-in user and doesn't consult the stored jobs, so a matching number gets 4096
  // bytes whether or not its export is ready. The body is generated filler, not an archive that
  // can be unpacked.
  server.route("GET", "/storage/zip/" + kId + "\\.zip", [](const Request& request) {
    return Response{200, medium_bytes(id_param(request, 0).value_or(0), 4096), "application/zip", {}};
  });
}

}  // namespace

// Registers the file and returns its full link. Using a name again replaces the earlier file, so a
// link already handed out then leads to the new one.
std::string serve_file(Server& server, const std::string& name, std::shared_ptr<const BodyFile> file) {
  auto& state = server.state<AccountState>();
  std::lock_guard lock(state.mutex);
  state.files[name] = std::move(file);
  return server.base_url() + "/files/" + name;
}

// The same id yields the same bytes on each call, so a test can compute the expected content
// itself; a shorter size is a prefix of a longer one. Size 0 gives an empty string.
std::string medium_bytes(std::int64_t media_id, std::uint64_t size) {
  std::string bytes(size, '\0');
  // The 1 keeps id 0 from starting at zero, a state that shifts and xors could never leave. Id 0
  // starts at 1, the three steps below turn it into 0x2001, 0x2041 and 0x40822041, and the first
  // byte is 0x41.
  std::uint64_t x = static_cast<std::uint64_t>(media_id) * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x);
  }
  return bytes;
}

void install_account_routes(Server& server) {
  {
    // The inner block releases the lock before the routes are registered; the handlers take it
    // again for themselves when requests come in.
    auto& state = server.state<AccountState>();
    std::lock_guard lock(state.mutex);
    state.root_cert = "-----BEGIN CERTIFICATE-----\nMIIBstandinrootcertificate\n-----END CERTIFICATE-----\n";
  }
  install_account_reads(server);
  install_plugin_tokens(server);
  install_camera_routes(server);
  install_download_routes(server);
  install_statistics_routes(server);
  install_zip_routes(server);
}

}  // namespace fennick::standin
