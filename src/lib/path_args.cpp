#include "lib/path_args.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "lib/command.hpp"

namespace fennick::lib {

namespace {

// The commands' arguments that name files or folders ("files" holds staged
// file records, whose "path" and "path_bytes" are paths too).
constexpr std::array<std::string_view, 13> kPathKeys = {
    "paths",    "pathBytes", "path_bytes",   "path",          "absPath",      "filePath", "destDir",
    "canonical", "dupPaths", "dupPathBytes", "onlyPaths", "onlyPathBytes", "files"};

bool holds_nul(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos;
}

}  // namespace

std::optional<std::string> refuse_nul_in_paths(std::string_view command, const Payload& payload) {
  const Json* root = std::get_if<Json>(&payload);
  if (!root) return std::nullopt;
  struct Visit {
    const Json* value;
    std::string_view key;  // the outermost path key it is under (one of kPathKeys); empty when none
  };
  // A stack rather than recursion: the payload's depth is the page's choice.
  std::vector<Visit> pending{{root, {}}};
  while (!pending.empty()) {
    Visit visit = pending.back();
    pending.pop_back();
    if (!visit.key.empty() && holds_nul(*visit.value)) {
      return args::invalid_args(visit.key, command, "a path holding a NUL byte is refused");
    }
    if (visit.value->is_object()) {
      for (const auto& [key, item] : visit.value->items()) {
        std::string_view under = visit.key;
        if (under.empty()) {
          if (auto found = std::find(kPathKeys.begin(), kPathKeys.end(), key); found != kPathKeys.end()) under = *found;
        }
        pending.push_back({&item, under});
      }
    } else if (visit.value->is_array()) {
      for (const auto& item : *visit.value) pending.push_back({&item, visit.key});
    }
  }
  return std::nullopt;
}

}  // namespace fennick::lib
