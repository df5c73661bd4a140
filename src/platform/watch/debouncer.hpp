// The debouncing rule of folder watches, free of threads and clocks: a path
// is handed on once no change to it has been seen for the interval.
#pragma once

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace fennick::watch {

enum class ChangeKind { Create, Modify, Remove, Access, Other };

// One debounced change: its kind and the paths it concerns.
struct Change {
  ChangeKind kind = ChangeKind::Other;
  std::vector<std::string> paths;
};

class Debouncer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit Debouncer(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  // Notes a raw change. A path created and then changed stays a creation;
  // otherwise the latest kind wins.
  void add(const std::string& path, ChangeKind kind, TimePoint now);

  // The paths quiet for the whole interval at `now`, in the order in which
  // they were first seen; they are forgotten here.
  std::vector<Change> take_due(TimePoint now);

  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    ChangeKind kind;
    TimePoint last;
    std::uint64_t order;
  };
  std::chrono::steady_clock::duration interval_;
  std::unordered_map<std::string, Pending> pending_;
  std::uint64_t next_order_ = 0;
};

}  // namespace fennick::watch
