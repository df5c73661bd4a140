// Every log line, at every level, into a text for as long as the capture
// lives: for tests that a secret reaches no log line.
#pragma once

#include <sstream>
#include <string>

namespace fennick::testkit {

class LogCapture {
 public:
  // Installs the program's logger over the capture; fails the test when one
  // is installed already.
  LogCapture();
  // Puts the logger back as it was before (none).
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Stops capturing (the logger goes) and gives every line written so far.
  std::string finish();

 private:
  std::ostringstream lines_;
  bool installed_ = false;
};

}  // namespace fennick::testkit
