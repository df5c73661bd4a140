// The process entry: logging, the application's assembly and its event loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace fennick::host {
class Host;
}

namespace fennick::lib {

class Dispatcher;

struct RunOptions {
  // How long shutdown waits for running commands before the window goes.
  std::chrono::milliseconds task_wait{5000};
  // UI thread, once the setup hook has built the state: where a caller that
  // embeds the program (an end-to-end test) takes hold of it.
  std::function<void(host::Host&, Dispatcher&)> after_setup;
  // UI thread, each time a second start had this program show its window.
  std::function<void()> after_present;
};

// Returns when the application has ended and shut down in order: no new
// commands, the engines stopped, running commands waited for (bounded), the
// emitter dropped, then the window destroyed. The program's exit status: 101
// when a fault at start (the data folder, its lock, the catalog) ended it
// after a window that names it.
int run(const RunOptions& options = {});

// A start that cannot go on: one line on stderr, then exit code 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace fennick::lib
