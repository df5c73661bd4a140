/*
 * Saves the demo's events and uploaded bytes to disk and loads them in a later run. A JSON file
 * holds the events, the serial, the base URL and the uploads' content types; each upload's bytes
 * lie in a file named by its id. keep_demo_world() restores first, then saves, and only then has a
 * save follow each change. A save holds KeptWorld's mutex throughout and takes the other states'
 * mutexes inside it, so no caller may hold one of them.
 */
#include "standin/demo_world.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/demo.hpp"
#include "standin/events_state.hpp"
#include "standin/upload_routes.hpp"

// Absent optional members are written as null and read back from null.
namespace nlohmann {
// Specialised in the library's namespace, where it looks for conversions of types it does not own,
// and placed before the macros below that rely on it.
template <class T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& out, const std::optional<T>& value) {
    if (value) out = *value;
    else out = nullptr;
  }
  static void from_json(const json& in, std::optional<T>& value) {
    if (in.is_null()) value.reset();
    else value = in.get<T>();
  }
};
}  // namespace nlohmann

namespace fennick::standin {

// A key missing from the file takes the value of a default-constructed object, while a value of
// the wrong type throws. A member left out of these lists is not kept between runs.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Medium, media_id, filename, media_type, size_bytes, deleted, created_at,
                                                quality, burst, best_of_burst)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Album, id, name, description, cover_media_id, media)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Member, id, email, phone, status)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LinkImport, id, url, provider, status, created_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Event, owner, created_seq, info, media, albums, participants, editors,
                                                imports, cluster_status)

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct KeptWorld {
  std::mutex mutex;  // one save at a time
  fs::path file;
  fs::path media_folder;
  // An entry means the bytes are already on disk, so save_world() writes each upload once.
  std::map<std::int64_t, std::string> media;  // uploaded media kept there: id -> content type
};

// Written whole beside the target and renamed over it, so a stop mid-write keeps the last copy.
void write_whole(const fs::path& target, const std::string& bytes) {
  fs::path fresh = target;
  fresh += ".new";
  // The temporary stream closes here, before the rename puts the file in place.
  std::ofstream(fresh, std::ios::binary | std::ios::trunc) << bytes;
  std::error_code error;
  fs::rename(fresh, target, error);
}

std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // None means the file could not be opened; an empty file gives an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The content type of a medium uploaded and completed, none otherwise.
std::optional<std::string> completed_upload(UploadState& uploads, std::int64_t id) {
  std::lock_guard lock(uploads.mutex);
  auto it = uploads.media.find(id);
  if (it == uploads.media.end() || it->second.completions == 0) return std::nullopt;
  return it->second.content_type;
}

void save_world(Server& server) {
  auto& kept = server.state<KeptWorld>();
  std::lock_guard saving(kept.mutex);
  json world;
  // Collected under the events lock so that the slower file work below runs without it.
  std::vector<std::int64_t> ids;
  {
    auto& state = server.state<EventsState>();
    std::lock_guard lock(state.mutex);
    world["serial"] = state.serial();
    world["base_url"] = server.base_url();
    world["events"] = state.events;
    for (const auto& [id, event] : state.events) {
      for (const Medium& medium : event.media) ids.push_back(medium.media_id);
    }
  }
  auto& uploads = server.state<UploadState>();
  for (std::int64_t id : ids) {
    if (kept.media.contains(id)) continue;
    auto content_type = completed_upload(uploads, id);
    // Skips the demo's generated media and unfinished uploads; the latter are tried again at the
    // next save.
    if (!content_type) continue;
    std::error_code error;
    fs::create_directories(kept.media_folder, error);
    write_whole(kept.media_folder / std::to_string(id), uploads.object_bytes(id));
    kept.media[id] = *content_type;
  }
  world["uploads"] = json::object();
  for (const auto& [id, content_type] : kept.media) world["uploads"][std::to_string(id)] = content_type;
  // Written last, after the bytes of the uploads it names.
  write_whole(kept.file, world.dump());
}

// The kept world over the demo just installed; false when it cannot be read.
bool restore_world(Server& server, const json& world) {
  if (!world.is_object() || !world.value("events", json()).is_object()) return false;
  std::map<std::string, Event> events;
  try {
    // Converted into a local map first, so one bad event makes the restore fail with the installed
    // demo untouched.
    events = world["events"].get<std::map<std::string, Event>>();
  } catch (const json::exception&) {
    return false;
  }
  auto& kept = server.state<KeptWorld>();
  const json uploads = world.value("uploads", json::object());
  for (const auto& [id, content_type] : uploads.items()) {
    auto bytes = read_whole(kept.media_folder / id);
    // An upload whose file cannot be opened is passed over and the others still load.
    if (!bytes || !content_type.is_string()) continue;
    // Served as the demo's own media are: the photo stands in for its thumbnail.
    auto& media = server.state<DemoMedia>();
    std::lock_guard lock(media.mutex);
    media.items[std::stoll(id)] = DemoMedia::Item{*bytes, *bytes, content_type.get<std::string>()};
    // Marks the bytes as kept. This run's UploadState does not get these uploads, so without the
    // entry the next save would drop them from the list.
    kept.media[std::stoll(id)] = content_type.get<std::string>();
  }
  // Addresses kept in an event (its cover) name the last run's port.
  const std::string old_base = world.value("base_url", std::string());
  for (auto& [id, event] : events) {
    for (auto& [key, value] : event.info.items()) {
      // Only the front is swapped: with port 8001 before and 9002 now, the path after the port
      // stays as it was. The test for an empty base matters because every string starts with the
      // empty one.
      if (!old_base.empty() && value.is_string() && value.get<std::string>().starts_with(old_base)) {
        value = server.base_url() + value.get<std::string>().substr(old_base.size());
      }
    }
  }
  auto& state = server.state<EventsState>();
  std::lock_guard lock(state.mutex);
  state.events = std::move(events);
  // Without the old serial, new items could be given ids that the restored events already use.
  state.restore_serial(world.value("serial", std::int64_t{0}));
  return true;
}

}  // namespace

bool keep_demo_world(Server& server, const fs::path& file) {
  auto& kept = server.state<KeptWorld>();
  {
    // The paths are set before restoring, which reads the media folder, and the lock ends here
    // because save_world() takes it again.
    std::lock_guard lock(kept.mutex);
    kept.file = file;
    kept.media_folder = file.parent_path() / "standin-media";
  }
  if (fs::exists(file)) {
    auto text = read_whole(file);
    json world = text ? json::parse(*text, nullptr, false) : json();
    // Returns before any save, so a file that is not a world file is left as it is.
    if (!restore_world(server, world)) return false;
  }
  save_world(server);
  server.after_change([&server] { save_world(server); });
  return true;
}

}  // namespace fennick::standin
