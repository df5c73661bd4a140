/*
 * Keeps one JSON object per file, with an entry for each window label. Loading checks an entry
 * field by field and gives nothing when the geometry is unusable. Saving reads the whole file
 * again, replaces one entry and swaps the result in through a temporary file beside it.
 */
#include "platform/host/window_state.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/fs/private.hpp"
#include "platform/log/log.hpp"
#include "platform/text/json_guard.hpp"

namespace fennick::host {

namespace {

using nlohmann::json;

// Gives an object in every case, so callers can look up and assign keys without checking; a
// missing file is silent, a bad one is logged.
json read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  // Written again on every save: a file too deep to write back is unreadable too.
  auto read = text::parse_tree(text.str());
  // A failed parse becomes a null value, which the object check below turns away together with
  // valid JSON of another type, such as a list.
  json parsed = read ? std::move(*read) : json();
  if (!parsed.is_object()) {
    FNK_WARN(log::kHost, "ignoring unreadable window state in {}", file.string());
    return json::object();
  }
  return parsed;
}

bool is_int(const json& entry, const char* key) {
  return entry.contains(key) && entry[key].is_number_integer();
}

}  // namespace

std::optional<WindowGeometry> load_window_state(const std::filesystem::path& file,
                                                std::string_view label) {
  json all = read_file(file);
  auto it = all.find(std::string(label));
  if (it == all.end()) return std::nullopt;
  const json& entry = *it;
  if (!entry.is_object() || !is_int(entry, "width") || !is_int(entry, "height") ||
      !is_int(entry, "x") || !is_int(entry, "y")) {
    FNK_WARN(log::kHost, "ignoring malformed window state of {}", label);
    return std::nullopt;
  }
  // Optional, unlike the four numbers: a missing or non-boolean value reads as not maximised.
  json maximized = entry.value("maximized", json(false));
  WindowGeometry g{entry["x"].get<int>(), entry["y"].get<int>(), entry["width"].get<int>(),
                   entry["height"].get<int>(), maximized.is_boolean() && maximized.get<bool>()};
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   std::string_view label,
                                                   const WindowGeometry& g) {
  json all = read_file(file);
  // The entry is replaced whole. The last three keys are constants that loading does not read.
  all[std::string(label)] = {{"width", g.width}, {"height", g.height}, {"x", g.x},
                             {"y", g.y},         {"maximized", g.maximized},
                             {"visible", true},  {"decorated", true},
                             {"fullscreen", false}};
  if (auto made = fs::make_private_folder(file.parent_path()); !made) {
    return std::unexpected("could not make " + file.parent_path().string() + ": " + made.error().text);
  }
  std::error_code ec;
  auto temp = file;
  temp += ".tmp";
  {
    // The stream closes at the end of this block, before the rename puts the file in place.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << all.dump(2);
    // Flushing here brings a failed write to light while the old state file is still untouched.
    if (!out.flush()) return std::unexpected("could not write " + temp.string());
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) return std::unexpected("could not replace " + file.string() + ": " + ec.message());
  return {};
}

}  // namespace fennick::host
