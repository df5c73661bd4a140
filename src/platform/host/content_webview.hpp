// The `content` web view: the service's site over part of window `main`, with
// its own web context and data (cookies, storage), no bridge and no schemes of
// ours, and one initialization script in the top frame.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/geometry.hpp"

typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace fennick::host {

struct ContentViewOptions {
  std::filesystem::path data_dir;   // cookies and storage of the site
  std::filesystem::path cache_dir;
  std::string url;                  // first page
  std::string init_script;          // runs before the page's own scripts
  ViewRect bounds;          // initial rectangle
  // When set, the first page waits until this view (the interface) has
  // loaded, then `start_delay` more, so the two views do not start their web
  // processes at the same moment and the interface reaches the screen first.
  // `start_limit` bounds the wait.
  WebKitWebView* after = nullptr;
  std::chrono::milliseconds start_delay{150};
  std::chrono::milliseconds start_limit{3000};
};

class ContentWebView : public std::enable_shared_from_this<ContentWebView> {
 public:
  // UI thread. The web view inside `overlay` is made when first needed (a
  // visible rectangle or navigate()); only then does its first page load (or
  // wait, see ContentViewOptions::after). Cookies and clearing work before.
  static std::shared_ptr<ContentWebView> create(GtkOverlay* overlay, const ContentViewOptions& options);
  ~ContentWebView();

  std::expected<void, std::string> navigate(const std::string& url);
  void set_bounds(const ViewRect& bounds);
  std::optional<double> scale_factor() const;
  std::optional<ViewSize> client_size() const;
  std::expected<std::vector<ViewCookie>, std::string> cookies(const std::string& url);
  void clear_browsing_data();

  WebKitWebView* view() const { return view_; }  // null until first needed
  // UI thread: loads the first page unless it was loaded or replaced already.
  void start_first_page_now();
  std::chrono::milliseconds start_delay() const { return start_delay_; }
  bool first_page_waiting() const { return !first_page_.empty(); }  // UI thread
  ViewRect bounds() const;

 private:
  ContentWebView() = default;
  void apply_bounds(const ViewRect& bounds);  // UI thread
  void load_after(WebKitWebView* view, const ContentViewOptions& options);  // UI thread
  bool ensure_view();  // UI thread; false once the window has gone
  // UI thread: gives the site's data its files on disk, on first use only,
  // as that starts a network process of its own.
  WebKitWebsiteDataManager* started_data();
  std::filesystem::path cookie_file() const { return options_.data_dir / "cookies.sqlite"; }

  ContentViewOptions options_;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebsiteDataManager* data_ = nullptr;
  // Set once the data's network process may be running: from then on only
  // WebKit knows the cookies (those of this run live in that process alone).
  std::atomic<bool> data_started_{false};
  mutable std::mutex mutex_;
  ViewRect bounds_;
  unsigned long position_handler_ = 0;
  // The first page while it waits; empty once loaded or superseded by navigate().
  std::string first_page_;
  std::chrono::milliseconds start_delay_{0};
};

}  // namespace fennick::host
