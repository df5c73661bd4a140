// The `content` web view as commands and the back-end client see it: an
// interface the desktop host implements, so everything above it runs without
// a display.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/site_cookies.hpp"
#include "platform/host/geometry.hpp"

namespace fennick::lib {

// The host's plain values: a rectangle in logical pixels relative to the
// client area of window `main`, and that area's size in physical pixels.
using ContentRect = host::ViewRect;
using PhysicalSize = host::ViewSize;

// The back-end client reads the view's cookies, so both speak of them alike.
using SiteCookie = api::SiteCookie;

class ContentView {
 public:
  virtual ~ContentView() = default;
  // Starts loading `url`; the answer does not wait for the page.
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  // A 0x0 rectangle hides the view.
  virtual void set_bounds(const ContentRect& bounds) = 0;
  virtual std::optional<double> scale_factor() const = 0;
  virtual std::optional<PhysicalSize> client_size() const = 0;
  // The cookies that apply to `url`, HttpOnly ones included. Blocks the
  // calling thread while the UI thread answers; never call it on the UI thread.
  virtual std::expected<std::vector<SiteCookie>, std::string> cookies(const std::string& url) = 0;
  // Clears the site's cookies, storage and caches; does not wait for the end.
  virtual void clear_browsing_data() = 0;
};

}  // namespace fennick::lib
