// The process entry: logging, the application's assembly and its event loop.
#pragma once

#include <string>

namespace fennick::lib {

// Returns when the application has ended.
void run();

// A start that cannot go on: one line on stderr, then exit code 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace fennick::lib
