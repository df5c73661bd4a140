// One row of the table `make bench` prints. scripts/bench collects every line
// a benchmark program writes in this form, from every program under bench/:
//   BENCH<TAB>metric<TAB>ours<TAB>reference<TAB>ratio
#pragma once

#include <cstdio>
#include <string_view>

namespace fennick::bench {

// `ours` and `reference` in the same `unit`; the ratio is ours / reference
// (below 1: we are faster or smaller).
inline void print_row(std::string_view metric, double ours, double reference, std::string_view unit) {
  std::printf("BENCH\t%.*s\t%.3g %.*s\t%.3g %.*s\t%.2fx\n", static_cast<int>(metric.size()), metric.data(), ours,
              static_cast<int>(unit.size()), unit.data(), reference, static_cast<int>(unit.size()), unit.data(),
              reference > 0 ? ours / reference : 0.0);
  std::fflush(stdout);
}

}  // namespace fennick::bench
