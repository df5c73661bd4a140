/*
 * Builds the module's command list: forwarding rows are converted by to_command, handlers with
 * their own logic are registered by name, and the download commands are appended as they come.
 */
#include "data/data_commands.hpp"

#include "data/batch.hpp"
#include "data/cover.hpp"
#include "data/event_list.hpp"
#include "data/public_settings.hpp"
#include "data/storage_usage.hpp"
#include "lib/command.hpp"

namespace fennick::data {

std::vector<lib::Command> data_commands(DownloadTimings timings) {
  std::vector<lib::Command> commands;
  for (auto& row : event_rows()) commands.push_back(to_command(std::move(row)));
  for (auto& row : account_rows()) commands.push_back(to_command(std::move(row)));
  commands.push_back(lib::command("list_events", {}, &list_events));
  // The names follow the handler's parameters in order, leaving out the trailing AppState.
  commands.push_back(lib::command("batch_restore", {"eventId", "mediaIds"}, &batch_restore));
  commands.push_back(lib::command("batch_delete", {"eventId", "mediaIds", "cull"}, &batch_delete));
  commands.push_back(lib::command("upload_cover_file", {"uploadUrl", "filePath"}, &upload_cover_file));
  commands.push_back(lib::command("system_settings", {}, &system_settings));
  commands.push_back(lib::command("storage_usage", {}, &storage_usage));
  // The timings go to the download commands alone, so they can be moved here.
  for (auto& command : download_commands(std::move(timings))) commands.push_back(std::move(command));
  return commands;
}

}  // namespace fennick::data
