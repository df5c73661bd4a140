// The window as the layers below see it: the emitter, the application handle
// and the content view, each over one link to the host that the shell closes
// before the window goes. A closed link turns events into no-ops and every
// other call into an error, so nothing reaches a destroyed window.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/emitter.hpp"
#include "lib/app_handle.hpp"
#include "lib/content_view.hpp"

namespace fennick::host {
class Host;
class ContentWebView;
}  // namespace fennick::host

namespace fennick::lib {

class WindowLink {
 public:
  explicit WindowLink(host::Host& host) : host_(&host) {}
  // UI thread, before the host is destroyed.
  void close();
  bool closed() const;
  // Runs `use` with the host under the link's lock, or does nothing once closed.
  template <class F>
  bool with_host(F&& use) const {
    std::lock_guard lock(mutex_);
    if (!host_) return false;
    use(*host_);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  host::Host* host_;
};

inline constexpr const char* kWindowGoneText = "the window is gone";

core::EmitterPtr shell_emitter(std::shared_ptr<WindowLink> link);
AppHandle shell_app_handle(std::shared_ptr<WindowLink> link, std::filesystem::path data_dir);
std::shared_ptr<ContentView> shell_content_view(std::shared_ptr<WindowLink> link,
                                                std::shared_ptr<host::ContentWebView> view);

}  // namespace fennick::lib
