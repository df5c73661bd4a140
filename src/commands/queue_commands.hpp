// The upload queue commands: two lists, and six changes that each run one
// catalog statement, steer the upload manager and publish the queue.
#pragma once

#include <vector>

#include "lib/dispatcher.hpp"

namespace fennick::commands {

std::vector<lib::Command> queue_commands();

}  // namespace fennick::commands
