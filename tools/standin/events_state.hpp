// The stand-in's events: each with its media, albums, faces, members, link
// imports and gallery theme, plus the storage that cover files are put into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/auth_routes.hpp"
#include "standin/server.hpp"

namespace fennick::standin {

using nlohmann::json;

struct Medium {
  std::int64_t media_id = 0;
  std::string filename;
  std::string media_type;  // "photo", "video" or "raw"
  std::uint64_t size_bytes = 0;
  bool deleted = false;
  std::string created_at;
  // What the service's scoring adds to a photo some time after it lands, and
  // the review screen reads: a quality from 0 to 1, and for a burst of near
  // duplicates the group and whether this is its best frame.
  std::optional<double> quality;
  std::optional<std::int64_t> burst;
  bool best_of_burst = false;
};

// A photo's quality as the stand-in scores it: fixed by its bytes, between 0.35 and 0.95.
double quality_of(std::string_view bytes);

struct Album {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::int64_t> cover_media_id;
  std::vector<std::int64_t> media;
};

struct Member {
  std::int64_t id = 0;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string status = "requested";
};

struct LinkImport {
  std::int64_t id = 0;
  std::string url;
  std::string provider;
  std::string status = "queued";
  std::string created_at;
};

struct Event {
  std::string owner;  // user id
  std::int64_t created_seq = 0;  // order of creation: lists show the newest first
  json info;          // the event's own fields, event_id included
  std::vector<Medium> media;
  std::vector<Album> albums;
  std::vector<Member> participants;
  std::vector<Member> editors;
  std::vector<LinkImport> imports;
  std::string cluster_status = "empty";
};

struct StoredObject {
  std::string bytes;
  std::string content_type;
};

// Kept by the server (server.state<EventsState>()); every access under `mutex`.
class EventsState {
 public:
  std::mutex mutex;
  std::map<std::string, Event> events;
  std::map<std::string, StoredObject> covers;  // by storage key

  // A new event of `owner` from the interface's payload; its id is returned.
  std::string create_event(const std::string& owner, const json& payload);
  // Records a medium as uploaded into the event (for the upload routes and
  // for tests); none when there is no such event.
  std::optional<std::int64_t> add_media(const std::string& event_id, const std::string& filename,
                                        const std::string& media_type, std::uint64_t size_bytes);
  std::int64_t next_id() { return ++serial_; }
  // The serial ids come from, for a world kept between runs: restored, ids never repeat.
  std::int64_t serial() const { return serial_; }
  void restore_serial(std::int64_t serial) { serial_ = std::max(serial_, serial); }

 private:
  std::int64_t serial_ = 1000;
};

// The time the stand-in stamps on what it creates.
std::string standin_now();

json medium_json(const std::string& base_url, const std::string& event_id, const Medium& medium);

// A handler that answers 401 without a valid bearer token, else runs `body`
// with the signed-in user.
using UserHandler = std::function<Response(const AuthUser&, const Request&)>;
Handler with_user(Server& server, UserHandler body);

// A handler for routes under /events/{id}/...: checks the bearer token and the
// event (404 when unknown, 403 when another user's), then runs `body` under
// the state's lock with the event.
using EventHandler = std::function<Response(Event&, const Request&)>;
Handler with_event(Server& server, EventHandler body);

Response not_found(const std::string& what);
Response unprocessable(const std::string& detail);

// The route capture `index` as a 64-bit id, or none.
std::optional<std::int64_t> id_param(const Request& request, std::size_t index);

// The integer query value of `key`, or `fallback` when absent or unreadable.
std::int64_t query_int(const Request& request, const std::string& key, std::int64_t fallback);
std::optional<std::string> query_value(const Request& request, const std::string& key);

// The items from `offset`, at most `limit` of them, by the request's query.
json page(const Request& request, const json& items);

// Routes of events, galleries, batches, covers and themes; of albums, faces,
// members and link imports; both at once.
void install_event_routes(Server& server);
void install_event_group_routes(Server& server);
void install_events_area(Server& server);

}  // namespace fennick::standin
