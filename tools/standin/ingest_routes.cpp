/*
 * Tells which of a list of local files an event already holds, by name and size alone, never by
 * content. The route gets its event from with_event, checks the body's shape and asks holds about
 * one file after another. The event is only read.
 */
#include "standin/ingest_routes.hpp"

#include <algorithm>

#include "standin/events_state.hpp"

namespace fennick::standin {

namespace {

bool holds(const Event& event, const std::string& filename, std::int64_t size) {
  return std::any_of(event.media.begin(), event.media.end(), [&](const Medium& m) {
    // A negative size must fail before the cast, which would turn -1 into 2^64-1. Deleted media do
    // not count.
    return !m.deleted && m.filename == filename && size >= 0 && m.size_bytes == static_cast<std::uint64_t>(size);
  });
}

}  // namespace

void install_ingest_routes(Server& server) {
  server.route("POST", "/events/([^/]+)/media/check-duplicates",
               with_event(server, [](Event& event, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("files") || !body["files"].is_array()) {
                   return unprocessable("files is required");
                 }
                 json results = json::array();
                 for (const auto& file : body["files"]) {
                   // A missing key reads as null and fails the type test. One bad entry refuses
                   // the whole request.
                   if (!file.is_object() || !file.value("filename", json()).is_string() ||
                       !file.value("size", json()).is_number_integer()) {
                     return unprocessable("each file needs a filename and an integer size");
                   }
                   std::string name = file["filename"];
                   std::int64_t size = file["size"];
                   results.push_back({{"filename", name}, {"size", size}, {"duplicate", holds(event, name, size)}});
                 }
                 return Response::json(200, {{"results", results}});
               }));
}

}  // namespace fennick::standin
