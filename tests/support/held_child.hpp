// Another process that takes something (a lock, connections) and holds it
// until released: for faults that only another process can make.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace fennick::testkit {

class HeldChild {
 public:
  // `take` runs in a forked child; false ends the child at once. Returns
  // once the child has taken it (or failed to).
  explicit HeldChild(const std::function<bool()>& take) {
    int ready[2], hold[2];
    // Close-on-exec: a process the parent starts meanwhile (a web view's)
    // would hold the pipe open and keep the child from ever seeing its end.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      if (!take()) ::_exit(3);
      (void)!::write(ready[1], "r", 1);
      char byte;
      (void)!::read(hold[0], &byte, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char byte;
    taken_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~HeldChild() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  bool taken() const { return taken_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool taken_ = false;
};

}  // namespace fennick::testkit
