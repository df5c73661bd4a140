#include "lib/command_table.hpp"

namespace fennick::lib {

std::vector<Command> all_commands() {
  std::vector<Command> table;
  auto add = [&](std::vector<Command> rows) {
    for (auto& row : rows) table.push_back(std::move(row));
  };
  (void)add;  // each module's rows are added here as the module lands
  return table;
}

}  // namespace fennick::lib
