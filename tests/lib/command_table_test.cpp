// The native command table and the interface's wrappers are both checked
// against one shared list (config/commands.json), so they cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "shell/command_table.hpp"

namespace fennick::lib {
namespace {

TEST(CommandTableTest, EveryRowMatchesTheSharedList) {
  std::ifstream file(std::string(FENNICK_SOURCE_DIR) + "/config/commands.json");
  ASSERT_TRUE(file.good()) << "config/commands.json is missing";
  Json list = Json::parse(file);
  std::map<std::string, Json> shared;
  for (const auto& entry : list) shared[entry.at("name").get<std::string>()] = entry;

  std::set<std::string> names;
  for (const auto& row : all_commands()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "registered twice";
    auto it = shared.find(row.name);
    ASSERT_NE(it, shared.end()) << "not in config/commands.json";
    EXPECT_EQ(row.keys, it->second.at("args").get<std::vector<std::string>>());
    EXPECT_EQ(row.mode == Mode::Sync, it->second.value("sync", false));
  }
}

}  // namespace
}  // namespace fennick::lib
