// Plain values the host speaks in, free of GTK; the content view above uses
// the same rectangle and size.
#pragma once

#include <string>

namespace fennick::host {

// A rectangle in logical pixels relative to the client area of window `main`.
struct ViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// A size in physical pixels.
struct ViewSize {
  double width = 0;
  double height = 0;
};

struct ViewCookie {
  std::string name;
  std::string value;
};

}  // namespace fennick::host
