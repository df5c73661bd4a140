// The process entry: logging, the application's assembly and its event loop.
#pragma once

namespace fennick::lib {

// Returns when the application has ended.
void run();

}  // namespace fennick::lib
