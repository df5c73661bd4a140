/*
 * Builds a new table on each call by moving in the rows of five modules, in the order of the add
 * calls; rows that repeat one another are all kept.
 */
#include "shell/command_table.hpp"

#include "commands/ingest_commands.hpp"
#include "commands/queue_commands.hpp"
#include "commands/signin_commands.hpp"
#include "data/data_commands.hpp"
#include "lib/content_commands.hpp"

namespace fennick::lib {

std::vector<Command> all_commands() {
  std::vector<Command> table;
  auto add = [&](std::vector<Command> rows) {
    for (auto& row : rows) table.push_back(std::move(row));
  };
  add(commands::signin_commands());
  add(content_commands());
  add(commands::queue_commands());
  add(data::data_commands());
  add(commands::ingest_commands());
  return table;
}

}  // namespace fennick::lib
