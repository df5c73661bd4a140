#include "standin/events_state.hpp"

#include <charconv>

#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::standin {

std::string standin_now() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

std::string EventsState::create_event(const std::string& owner, const json& payload) {
  std::int64_t seq = next_id();
  std::string id = "evt_" + std::to_string(seq);
  Event event;
  event.owner = owner;
  event.created_seq = seq;
  // The payload goes in first and the fields below are written over it, so a client cannot choose
  // its own event_id or join_code. The first event of a fresh state gets evt_1001 and J1001.
  event.info = payload.is_object() ? payload : json::object();
  event.info["event_id"] = id;
  event.info["created_at"] = standin_now();
  event.info["join_code"] = "J" + std::to_string(serial_);
  event.info["can_upload"] = true;
  event.info["can_manage"] = true;
  event.info["can_delete"] = true;
  events.emplace(id, std::move(event));
  return id;
}

std::optional<std::int64_t> EventsState::add_media(const std::string& event_id, const std::string& filename,
                                                   const std::string& media_type, std::uint64_t size_bytes) {
  auto it = events.find(event_id);
  // An unknown event is turned away before next_id is called, so no id is used up.
  if (it == events.end()) return std::nullopt;
  Medium medium{next_id(), filename, media_type, size_bytes, false, standin_now()};
  it->second.media.push_back(medium);
  return medium.media_id;
}

json medium_json(const std::string& base_url, const std::string& event_id, const Medium& medium) {
  // The encoder can give no result; a fixed segment then keeps the URL well formed.
  auto segment = text::encode_path_segment(event_id);
  std::string url = base_url + "/storage/media/" + segment.value_or("x") + "/" + std::to_string(medium.media_id);
  // The gallery record as the interface reads it (thumbnail, preview, photo,
  // original_filename, file_size), beside the older url, filename and size keys.
  json record = {{"media_id", medium.media_id},         {"filename", medium.filename},
                 {"media_type", medium.media_type},     {"size_bytes", medium.size_bytes},
                 {"created_at", medium.created_at},     {"url", url},
                 {"thumbnail_url", url + "?size=thumb"}, {"thumbnail", url + "?size=thumb"},
                 {"preview", url + "?size=preview"},   {"photo", url},
                 {"original_filename", medium.filename}, {"file_size", medium.size_bytes}};
  // The scoring keys are left out, not sent as null, until the values exist.
  if (medium.quality) record["photo_quality_score"] = *medium.quality;
  if (medium.burst) {
    record["ai_culling_cluster_id"] = *medium.burst;
    record["ai_culling_is_best"] = medium.best_of_burst;
  }
  return record;
}

double quality_of(std::string_view bytes) {
  // FNV-1a: cheap, and the same photo always gets the same score.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  // The remainder runs from 0 to 60, so the score goes from 0.35 to 0.95 in steps of 0.01; a
  // remainder of 25 gives 0.60.
  return 0.35 + static_cast<double>(hash % 61) / 100.0;
}

Response not_found(const std::string& what) { return Response::json(404, {{"detail", what + " not found"}}); }

Response unprocessable(const std::string& detail) { return Response::json(422, {{"detail", detail}}); }

Handler with_user(Server& server, UserHandler body) {
  return [&server, body = std::move(body)](const Request& request) {
    auto user = server.state<AuthState>().user_of(request);
    if (!user) return Response::json(401, {{"detail", "not authenticated"}});
    return body(*user, request);
  };
}

Handler with_event(Server& server, EventHandler body) {
  return with_user(server, [&server, body = std::move(body)](const AuthUser& user, const Request& request) {
    auto& state = server.state<EventsState>();
    // The lock is held until the body returns. std::mutex is not recursive, so a body must not
    // lock it again.
    std::lock_guard lock(state.mutex);
    auto it = state.events.find(request.params.at(0));
    if (it == state.events.end()) return not_found("event");
    if (it->second.owner != user.id) return Response::json(403, {{"detail", "not your event"}});
    return body(it->second, request);
  });
}

std::optional<std::string> query_value(const Request& request, const std::string& key) {
  for (const auto& [k, v] : text::decode_query(request.query)) {
    // The first of several equal keys wins.
    if (k == key) return v;
  }
  return std::nullopt;
}

namespace {

std::optional<std::int64_t> to_int(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "12a", an empty text, a leading plus or space and an
  // overflow all give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> id_param(const Request& request, std::size_t index) {
  return to_int(request.params.at(index));
}

std::int64_t query_int(const Request& request, const std::string& key, std::int64_t fallback) {
  auto text = query_value(request, key);
  if (!text) return fallback;
  return to_int(*text).value_or(fallback);
}

json page(const Request& request, const json& items) {
  // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers. An offset past the end or a limit of 0 gives an empty array.
  auto offset = static_cast<std::size_t>(std::max<std::int64_t>(0, query_int(request, "offset", 0)));
  auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, query_int(request, "limit", 50)));
  json out = json::array();
  for (std::size_t i = offset; i < items.size() && out.size() < limit; ++i) out.push_back(items[i]);
  return out;
}

void install_events_area(Server& server) {
  install_event_routes(server);
  install_event_group_routes(server);
}

}  // namespace fennick::standin
