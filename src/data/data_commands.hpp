// The service-side commands of events, galleries, albums, account services,
// camera sessions, downloads and exports, as rows of the program's command table.
#pragma once

#include <vector>

#include "data/downloads.hpp"
#include "data/frame.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

// The commands that forward one request each.
std::vector<Row> event_rows();
std::vector<Row> account_rows();

// Every command of this module: the rows above run by the frame, plus the
// commands with logic of their own (event list, batches, cover file upload,
// public settings, storage usage, downloads and the camera certificate).
// Tests shorten the downloads' pacing and stall bound through `timings`.
std::vector<lib::Command> data_commands(DownloadTimings timings = {});

}  // namespace fennick::data
