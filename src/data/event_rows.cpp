// The event, gallery, album, face, member, cover, theme and link-import
// commands that only forward one request to the service: one row each.
#include "data/data_commands.hpp"

namespace fennick::data {
namespace {

// Fills {eventId} in the paths. The event id is text, while the other ids in this table are 64-bit
// integers made by id() below.
const Arg kEvent{"eventId", Kind::String};
// Paging numbers are decoded as unsigned 32-bit values and written into the query as decimal text,
// so a limit of 50 is sent as limit=50.
const Arg kLimit{"limit", Kind::U32};
const Arg kOffset{"offset", Kind::U32};
// Any JSON value, sent whole as the request body through Body::argument("payload"). Its fields are
// not looked at here, so judging them is left to the service.
const Arg kPayload{"payload", Kind::Value};

// In each pair the first text is the name the service sees and the second is the argument key.
// They happen to match here, but gallery_list pairs media_type with mediaType. That row lists its
// paging fields itself because it adds filters to them.
const std::vector<Field> kPage{{"limit", "limit"}, {"offset", "offset"}};

// A numeric id argument. The key must be spelled like the placeholder or body field that uses it:
// id("albumId") with the value 12 turns {albumId} into 12.
Arg id(std::string key) { return {std::move(key), Kind::I64}; }

// Invitations by e-mail or phone, for participants and editors alike.
const Body kMemberAdd = Body::object({{"email", "email", Take::Trimmed}, {"phone", "phone", Take::Trimmed}});
// Both contacts are optional, and kMemberAdd leaves out one that is absent or blank. A blank email
// with the phone " 555 " sends {"phone": "555"}, and with neither given the body is an empty
// object, not a missing one. kEvent must stay defined above this line, since the objects of a file
// are initialised from top to bottom and this vector copies it.
const std::vector<Arg> kMemberAddArgs{kEvent, {"email", Kind::OptString}, {"phone", Kind::OptString}};

}  // namespace

// Every call builds a fresh table. It copies the constants above, so it must not be called before
// they are initialised, for instance from a global in another source file. When adding a row, give
// each {placeholder} and each field an argument with the same key: the compiler does not catch a
// misspelt one, and the lookup then yields an absent value, which becomes empty text in a path.
std::vector<Row> event_rows() {
  using enum Method;
  // Designated initialisers must follow the order in which Row declares its members, and what a
  // row leaves out keeps its default. Text outside the braces of a path is copied as it stands,
  // which is how album_delete carries a query in its path: deleteWithMedia true ends it with
  // ?delete_with_media=true. IfGiven drops an absent focal point from the body, while a given 0 is
  // still sent.
  return {
      // Events.
      {.name = "event_detail", .args = {kEvent}, .method = Get, .path = "/events/{eventId}"},
      {.name = "event_stats", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/stats"},
      {.name = "create_event", .args = {kPayload}, .method = Post, .path = "/events",
       .body = Body::argument("payload")},
      {.name = "update_event", .args = {kEvent, kPayload}, .method = Patch, .path = "/events/{eventId}",
       .body = Body::argument("payload")},
      {.name = "delete_event", .args = {kEvent}, .method = Delete, .path = "/events/{eventId}"},
      // Absent or null theme: {"theme": null}, the default look.
      {.name = "set_gallery_theme", .args = {kEvent, {"theme", Kind::OptValue}}, .method = Put,
       .path = "/events/{eventId}/gallery-theme", .body = Body::object({{"theme", "theme"}})},

      // Gallery and deleted media.
      {.name = "gallery_list",
       .args = {kEvent, kLimit, kOffset, {"mediaType", Kind::OptString}, {"dateFrom", Kind::OptString},
                {"dateTo", Kind::OptString}},
       .method = Get,
       .path = "/events/{eventId}/gallery",
       .query = {{"limit", "limit"},
                 {"offset", "offset"},
                 {"media_type", "mediaType", Take::Trimmed},
                 {"date_from", "dateFrom", Take::Trimmed},
                 {"date_to", "dateTo", Take::Trimmed}}},
      {.name = "deleted_list", .args = {kEvent, kLimit, kOffset}, .method = Get,
       .path = "/events/{eventId}/media/deleted", .query = kPage},
      {.name = "restore_media", .args = {kEvent, id("mediaId")}, .method = Post,
       .path = "/events/{eventId}/media/{mediaId}/restore"},

      // Face clusters.
      {.name = "clusters_list", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/clusters"},
      {.name = "cluster_photos", .args = {kEvent, id("personId"), kLimit, kOffset}, .method = Get,
       .path = "/events/{eventId}/clusters/{personId}/photos", .query = kPage},
      {.name = "clusters_rebuild", .args = {kEvent}, .method = Post, .path = "/events/{eventId}/clusters/rebuild"},

      // Albums.
      {.name = "albums_list", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/albums"},
      {.name = "album_create", .args = {kEvent, {"name", Kind::String}, {"description", Kind::OptString}},
       .method = Post, .path = "/events/{eventId}/albums",
       .body = Body::object({{"name", "name"}, {"description", "description", Take::Trimmed}})},
      {.name = "album_detail", .args = {kEvent, id("albumId"), kLimit, kOffset}, .method = Get,
       .path = "/events/{eventId}/albums/{albumId}", .query = kPage},
      {.name = "album_update", .args = {kEvent, id("albumId"), kPayload}, .method = Patch,
       .path = "/events/{eventId}/albums/{albumId}", .body = Body::argument("payload")},
      {.name = "album_delete", .args = {kEvent, id("albumId"), {"deleteWithMedia", Kind::Bool}},
       .method = Delete, .path = "/events/{eventId}/albums/{albumId}?delete_with_media={deleteWithMedia}"},
      {.name = "album_add_media", .args = {kEvent, id("albumId"), {"mediaIds", Kind::I64List}},
       .method = Post, .path = "/events/{eventId}/albums/{albumId}/media",
       .body = Body::object({{"media_ids", "mediaIds"}})},
      {.name = "album_remove_media", .args = {kEvent, id("albumId"), id("mediaId")}, .method = Delete,
       .path = "/events/{eventId}/albums/{albumId}/media/{mediaId}"},
      {.name = "album_selections_received", .args = {kEvent}, .method = Get,
       .path = "/events/{eventId}/album-selection/received"},

      // Participants and editors.
      {.name = "participants_list", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/participants"},
      {.name = "participant_add", .args = kMemberAddArgs, .method = Post,
       .path = "/events/{eventId}/participants", .body = kMemberAdd},
      {.name = "participant_remove", .args = {kEvent, id("participantId")}, .method = Delete,
       .path = "/events/{eventId}/participants/{participantId}"},
      {.name = "editors_list", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/editors"},
      {.name = "editor_add", .args = kMemberAddArgs, .method = Post, .path = "/events/{eventId}/editors",
       .body = kMemberAdd},
      {.name = "editor_remove", .args = {kEvent, id("editorId")}, .method = Delete,
       .path = "/events/{eventId}/editors/{editorId}"},

      // Covers (the file upload itself has its own command).
      {.name = "cover_upload_url", .args = {kEvent, {"filename", Kind::String}}, .method = Post,
       .path = "/events/{eventId}/cover/upload-url", .query = {{"filename", "filename"}}},
      {.name = "cover_from_media",
       .args = {kEvent, id("mediaId"), {"focalX", Kind::OptF64}, {"focalY", Kind::OptF64}},
       .method = Post,
       .path = "/events/{eventId}/cover-from-media",
       .body = Body::object({{"media_id", "mediaId"},
                             {"focal_x", "focalX", Take::IfGiven},
                             {"focal_y", "focalY", Take::IfGiven}})},

      // Link imports. A refused start carries the service's Retry-After.
      {.name = "import_from_link", .args = {kEvent, {"url", Kind::String}}, .method = Post,
       .path = "/events/{eventId}/import-from-link", .body = Body::object({{"url", "url"}}),
       .answer = AnswerMode::RetryAfter},
      {.name = "imports_list", .args = {kEvent}, .method = Get, .path = "/events/{eventId}/imports"},
      {.name = "import_status", .args = {kEvent, id("importId")}, .method = Get,
       .path = "/events/{eventId}/imports/{importId}"},
      {.name = "import_cancel", .args = {kEvent, id("importId")}, .method = Post,
       .path = "/events/{eventId}/imports/{importId}/cancel"},
  };
}

}  // namespace fennick::data
