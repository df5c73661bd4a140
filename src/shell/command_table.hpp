// The program's full command table: every module contributes its rows.
#pragma once

#include <vector>

#include "lib/dispatcher.hpp"

namespace fennick::lib {

std::vector<Command> all_commands();

}  // namespace fennick::lib
