// A fault that keeps the program from starting, said in a window of its own:
// a program started from the desktop has no terminal for a line on stderr.
#pragma once

#include <string>

namespace fennick::host {

struct StartFault {
  std::string headline;  // what cannot be done: "Fennick Desktop cannot use its data folder."
  std::string detail;    // why, naming the folder or file
  std::string advice;    // what the user can do about it
};

// The window's title, for a test or a user looking for it.
inline constexpr const char* kStartFaultTitle = "Fennick Desktop cannot start";

// Shows the fault in a modal window and returns once it is closed; also
// one line on stderr. Without a display only the line is written.
void show_start_fault(const StartFault& fault);

}  // namespace fennick::host
