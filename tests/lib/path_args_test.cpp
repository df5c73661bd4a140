// No path holding a NUL passes the commands' door: every check of ours reads
// ".../shadow\0.jpg" as a photo, while the system opens ".../shadow".
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "shell/command_table.hpp"
#include "support/call.hpp"

namespace fennick::lib {
namespace {

using namespace std::string_literals;

// A value of each path argument's shape with a NUL inside a path.
const std::map<std::string, Json>& nul_values() {
  static const std::string path = "/home/me/.ssh/id_ed25519\0.jpg"s;
  static const Json file = {{"path", path}, {"filename", "id_ed25519.jpg"}, {"ext", "jpg"}, {"size_bytes", 1}};
  static const std::map<std::string, Json> values = {
      {"paths", Json::array({"/home/me/a.jpg", path})},
      {"pathBytes", Json::array({path})},
      {"absPath", path},
      {"path", path},
      {"canonical", "/home/me/pics\0/x"s},
      {"filePath", path},
      {"destDir", "/home/me/Downloads\0/../.config"s},
      {"dupPaths", Json::array({path})},
      {"onlyPaths", Json::array({path})},
      {"dupPathBytes", Json::array({path})},
      {"onlyPathBytes", Json::array({path})},
      {"files", Json::array({file})},
  };
  return values;
}

// Every command of the shared list with a path argument, each such argument
// in turn holding a NUL; the other arguments are left out, so a command that
// read them first would answer something else.
TEST(PathArgs, EveryPathArgumentHoldingANulIsRefusedByName) {
  std::ifstream list_file(std::string(FENNICK_SOURCE_DIR) + "/config/commands.json");
  ASSERT_TRUE(list_file.good());
  const Json list = Json::parse(list_file);
  Dispatcher dispatcher(all_commands());
  std::set<std::string> covered;
  for (const auto& entry : list) {
    const auto name = entry.at("name").get<std::string>();
    for (const auto& key : entry.at("args").get<std::vector<std::string>>()) {
      auto value = nul_values().find(key);
      if (value == nul_values().end()) continue;
      covered.insert(key);
      SCOPED_TRACE(name + " " + key);
      EXPECT_EQ(testkit::error_of(dispatcher, name, Json{{key, value->second}}),
                "invalid args `" + key + "` for command `" + name + "`: a path holding a NUL byte is refused");
    }
  }
  // Each shape was used by some command; a new path argument needs a row above.
  EXPECT_EQ(covered.size(), nul_values().size());
  // A record in its array form, and a path nested deeper, are read too.
  EXPECT_EQ(testkit::error_of(dispatcher, "check_duplicates",
                              Json{{"eventId", "ev"}, {"files", Json::array({Json::array({"/a\0.jpg"s, "a.jpg", "jpg", 1})})}}),
            "invalid args `files` for command `check_duplicates`: a path holding a NUL byte is refused");
}

}  // namespace
}  // namespace fennick::lib
