/*
 * Wraps the content view, whose ownership it shares, as a cookie source that passes each query
 * straight on.
 */
#include "shell/content_cookies.hpp"

namespace fennick::lib {

namespace {

class ViewCookies : public api::SiteCookieSource {
 public:
  explicit ViewCookies(std::shared_ptr<ContentView> view) : view_(std::move(view)) {}
  std::optional<std::vector<api::SiteCookie>> cookies_for(std::string_view url) override {
    auto found = view_->cookies(std::string(url));
    // The error text is dropped here: none means failure, an empty list means no cookies.
    if (!found) return std::nullopt;
    return std::move(*found);
  }

 private:
  std::shared_ptr<ContentView> view_;
};

}  // namespace

std::shared_ptr<api::SiteCookieSource> cookie_source(std::shared_ptr<ContentView> view) {
  return std::make_shared<ViewCookies>(std::move(view));
}

}  // namespace fennick::lib
