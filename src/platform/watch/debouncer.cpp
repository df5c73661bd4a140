/*
 * Holds one entry per path; each further change restarts its quiet time, and take_due moves out
 * the entries quiet long enough, ordered by first sighting.
 */
#include "platform/watch/debouncer.hpp"

#include <algorithm>

namespace fennick::watch {

void Debouncer::add(const std::string& path, ChangeKind kind, TimePoint now) {
  auto [it, fresh] = pending_.try_emplace(path, Pending{kind, now, next_order_});
  if (fresh) {
    ++next_order_;
    return;
  }
  Pending& p = it->second;
  p.last = now;
  // Create then Modify stays Create, but Create then Remove becomes Remove.
  if (!(p.kind == ChangeKind::Create && kind == ChangeKind::Modify)) p.kind = kind;
}

std::vector<Change> Debouncer::take_due(TimePoint now) {
  std::vector<std::pair<std::uint64_t, Change>> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // With a 500 ms interval, changes at 0 and 400 make a path due from 900.
    if (now - it->second.last >= interval_) {
      due.push_back({it->second.order, Change{it->second.kind, {it->first}}});
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Change> out;
  out.reserve(due.size());
  for (auto& [order, change] : due) out.push_back(std::move(change));
  return out;
}

}  // namespace fennick::watch
