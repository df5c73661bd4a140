/*
 * Puts the window behind the interfaces of the lower layers, with one WindowLink shared by the
 * adapters. Events and URL opening go through with_host, which holds the link open for the length
 * of the call; the content view tests closed() and then talks to its own shared view. Once the
 * link is closed, calls that can report a failure return kWindowGoneText, those with an optional
 * result give none, and those without a result do nothing.
 */
#include "shell/host_adapters.hpp"

#include "platform/host/content_webview.hpp"
#include "platform/host/host.hpp"
#include "platform/host/ui.hpp"

namespace fennick::lib {

// Takes the same lock as with_host, so it waits for a use in progress, and after it returns no new
// one starts. It must not be called from inside with_host: the mutex is not recursive.
void WindowLink::close() {
  std::lock_guard lock(mutex_);
  host_ = nullptr;
}

bool WindowLink::closed() const {
  std::lock_guard lock(mutex_);
  return host_ == nullptr;
}

namespace {

class ShellEmitter : public core::Emitter {
 public:
  explicit ShellEmitter(std::shared_ptr<WindowLink> link) : link_(std::move(link)) {}
  // Only queues the delivery for the UI thread, so holding the link's lock
  // here never waits on the interface.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    link_->with_host([&](host::Host& host) { host.events().emit(std::string(event), payload); });
  }

 private:
  std::shared_ptr<WindowLink> link_;
};

class ShellAppHandle : public AppHandleImpl {
 public:
  ShellAppHandle(std::shared_ptr<WindowLink> link, std::filesystem::path data_dir)
      : link_(std::move(link)), data_dir_(std::move(data_dir)) {}
  // Needs no window, so it still answers after the link is closed.
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::expected<void, std::string> open_url(const std::string& url) override {
    // An early answer that spares the trip to the UI thread.
    if (link_->closed()) return std::unexpected(std::string(kWindowGoneText));
    // The link is checked again on the UI thread, where it is closed.
    return host::call([link = link_, url]() -> std::expected<void, std::string> {
      // Starts as the error, which stands when with_host finds the link closed and skips the
      // lambda.
      std::expected<void, std::string> opened = std::unexpected(std::string(kWindowGoneText));
      link->with_host([&](host::Host& host) { opened = host.open_url(url); });
      return opened;
    });
  }

 private:
  std::shared_ptr<WindowLink> link_;
  std::filesystem::path data_dir_;
};

class ShellContentView : public ContentView {
 public:
  ShellContentView(std::shared_ptr<WindowLink> link, std::shared_ptr<host::ContentWebView> view)
      : link_(std::move(link)), view_(std::move(view)) {}

  std::expected<void, std::string> navigate(const std::string& url) override {
    if (link_->closed()) return std::unexpected(std::string(kWindowGoneText));
    return view_->navigate(url);
  }
  void set_bounds(const ContentRect& bounds) override {
    if (!link_->closed()) view_->set_bounds(bounds);
  }
  std::optional<double> scale_factor() const override {
    // None rather than a made-up factor, so the caller can tell that there is no window.
    if (link_->closed()) return std::nullopt;
    return view_->scale_factor();
  }
  std::optional<PhysicalSize> client_size() const override {
    if (link_->closed()) return std::nullopt;
    return view_->client_size();
  }
  std::expected<std::vector<SiteCookie>, std::string> cookies(const std::string& url) override {
    if (link_->closed()) return std::unexpected(std::string(kWindowGoneText));
    auto found = view_->cookies(url);
    if (!found) return std::unexpected(found.error());
    std::vector<SiteCookie> cookies;
    // Only name and value cross over; they are moved, as `found` is not used again.
    for (auto& c : *found) cookies.push_back({std::move(c.name), std::move(c.value)});
    return cookies;
  }
  void clear_browsing_data() override {
    if (!link_->closed()) view_->clear_browsing_data();
  }

 private:
  std::shared_ptr<WindowLink> link_;
  std::shared_ptr<host::ContentWebView> view_;
};

}  // namespace

core::EmitterPtr shell_emitter(std::shared_ptr<WindowLink> link) {
  return std::make_shared<ShellEmitter>(std::move(link));
}

AppHandle shell_app_handle(std::shared_ptr<WindowLink> link, std::filesystem::path data_dir) {
  return std::make_shared<ShellAppHandle>(std::move(link), std::move(data_dir));
}

std::shared_ptr<ContentView> shell_content_view(std::shared_ptr<WindowLink> link,
                                                std::shared_ptr<host::ContentWebView> view) {
  return std::make_shared<ShellContentView>(std::move(link), std::move(view));
}

}  // namespace fennick::lib
