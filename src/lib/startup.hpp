// The first steps of every start: logging and the start-up line.
#pragma once

namespace fennick::lib {

// Installs the process-wide log destination from FENNICK_LOG and NO_COLOR;
// an already installed destination is left in place.
void install_logging();

// "fennick-desktop 0.3.1 starting (google_desktop configured: true)", written
// only when INFO of the program's target passes the filter.
void write_startup_line();

}  // namespace fennick::lib
