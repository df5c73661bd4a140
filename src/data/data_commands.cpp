#include "data/data_commands.hpp"

#include "data/batch.hpp"
#include "data/cover.hpp"
#include "data/event_list.hpp"
#include "lib/command.hpp"

namespace fennick::data {

std::vector<lib::Command> data_commands() {
  std::vector<lib::Command> commands;
  for (auto& row : event_rows()) commands.push_back(to_command(std::move(row)));
  commands.push_back(lib::command("list_events", {}, &list_events));
  commands.push_back(lib::command("batch_restore", {"eventId", "mediaIds"}, &batch_restore));
  commands.push_back(lib::command("batch_delete", {"eventId", "mediaIds", "cull"}, &batch_delete));
  commands.push_back(lib::command("upload_cover_file", {"uploadUrl", "filePath"}, &upload_cover_file));
  return commands;
}

}  // namespace fennick::data
