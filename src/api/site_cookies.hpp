// Where the back-end client reads the site's cookies: the content web view in
// the program (the host supplies it), a fake in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennick::api {

struct SiteCookie {
  std::string name;
  std::string value;
};

class SiteCookieSource {
 public:
  virtual ~SiteCookieSource() = default;
  // The cookies that apply to `url`, in the store's order; none when the
  // query failed. May block while another thread (the UI) answers.
  virtual std::optional<std::vector<SiteCookie>> cookies_for(std::string_view url) = 0;
};

}  // namespace fennick::api
