// One program per data folder: an exclusive lock held for the program's life,
// and a socket beside it through which a second start asks the first to show
// its window instead of opening the same catalog again.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fennick::runtime {

class InstanceLock {
 public:
  struct Refused {
    bool held = false;  // another program holds the folder; otherwise the lock could not be taken
    std::string text;
    std::filesystem::path where;  // the folder or file at fault
  };
  // Makes the folder private (0700, with missing parents) and takes its lock
  // file (0600, a regular file of this user, never through a link) without waiting.
  static std::expected<InstanceLock, Refused> take(const std::filesystem::path& dir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The socket of the folder's program, beside its lock file.
std::filesystem::path instance_socket_path(const std::filesystem::path& dir);

// Answers a second start on the folder's socket, from a thread of its own,
// until destroyed. Only the lock's holder may start it: it replaces a stale socket.
class PresentListener {
 public:
  // None (with the reason) when the socket cannot be made, e.g. a path too long for one.
  static std::expected<std::unique_ptr<PresentListener>, std::string> start(const std::filesystem::path& socket,
                                                                          std::function<void()> present);
  ~PresentListener();
  PresentListener(const PresentListener&) = delete;
  PresentListener& operator=(const PresentListener&) = delete;

 private:
  struct State;
  explicit PresentListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Asks the folder's program to show its window; false when it gave no answer within the bound.
bool ask_to_present(const std::filesystem::path& socket, std::chrono::milliseconds bound);

}  // namespace fennick::runtime
