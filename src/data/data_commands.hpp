// The service-side commands of events, galleries and albums, as rows of the
// program's command table.
#pragma once

#include <vector>

#include "data/frame.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

// The commands that forward one request each.
std::vector<Row> event_rows();

// Every command of this module: the rows above run by the frame, plus the
// commands with logic of their own (event list, batches, cover file upload).
std::vector<lib::Command> data_commands();

}  // namespace fennick::data
