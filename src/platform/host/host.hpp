// Our small desktop framework on GTK 3 + WebKitGTK: window `main` with the
// interface's web view filling it, the content web view over part of it, the
// IPC bridge, events, custom schemes and the plugin commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/bridge.hpp"
#include "platform/host/content_webview.hpp"
#include "platform/host/context.hpp"
#include "platform/host/events.hpp"
#include "platform/host/media.hpp"
#include "platform/host/opener.hpp"
#include "platform/host/window_state.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GMainLoop GMainLoop;

namespace fennick::host {

// The program's own commands: false for an unknown name. Called on the UI thread.
using InvokeHandler =
    std::function<bool(std::string cmd, nlohmann::json args, std::string webview, BridgeReply reply)>;

// A plugin command composed outside the host (the shell's updater), admitted
// by the capability like the host's own. Called on the UI thread.
using PluginHandler = std::function<void(const nlohmann::json& args, BridgeReply reply)>;

struct HostOptions {
  std::shared_ptr<const AppContext> context;
  std::filesystem::path data_dir;   // $XDG_DATA_HOME/<identifier>
  std::filesystem::path cache_dir;  // $XDG_CACHE_HOME/<identifier>
  bool automation = false;          // driven by WebKitWebDriver
  InvokeHandler invoke;
  std::shared_ptr<MediaHandler> media;  // fnkmedia requests until set_media_handler; default 404
  std::shared_ptr<Launcher> launcher;   // default: the system's handlers
  std::string start_url;                // default: app://localhost/ + the window's url
  std::string site_base;                // handed to the interface as __FENNICK_SITE_BASE__
  std::string api_base;                 // a loopback http base widens the policy's img-src and media-src
  // More values the interface reads at start: window.<name> = <value>.
  nlohmann::json page_globals = nlohmann::json::object();
};

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kContentLabel = "content";

class Host {
 public:
  // UI thread, after gtk_init.
  explicit Host(HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates window `main` from the configuration (and the saved geometry) and
  // loads the start page.
  void open_main_window();
  std::shared_ptr<ContentWebView> add_content_view(const std::string& url,
                                                   const std::string& init_script,
                                                   const ViewRect& bounds);
  // Called on the UI thread whenever the client area of window `main` changes size.
  void on_resize(std::function<void()> handler);

  // Runs the event loop until window `main` closes or quit() is called.
  void run();
  void quit(bool restart = false);
  bool restart_requested() const { return restart_; }
  void save_window_state();

  EventHub& events() { return *events_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* main_view() const { return main_view_; }
  // The address window `main`'s web view shows; empty before it loads one.
  std::string main_view_uri() const;
  // Brings window `main` forward, then runs `after`, on the UI thread; from
  // any thread. The window is held until then, so a request that arrives late
  // in the shutdown still finds it.
  void present(std::function<void()> after = {}) const;
  const AppContext& context() const { return *options_.context; }
  const HostOptions& options() const { return options_; }
  std::string media_base() const { return media_server_ ? media_server_->base() : ""; }
  // Answers fnkmedia and the loopback media origin from now on; any thread.
  void set_media_handler(MediaHandler handler) { media_route_->set(std::move(handler)); }
  std::string label_of(void* view) const;
  // The client area of window `main` in physical pixels, and its scale.
  std::optional<ViewSize> client_size() const;
  double scale_factor() const;
  std::filesystem::path window_state_file() const { return options_.data_dir / kWindowStateFile; }

  // UI thread, before the page may call it.
  void add_plugin_command(std::string cmd, PluginHandler handler) { added_plugins_[std::move(cmd)] = std::move(handler); }
  // One bridge call: plugin commands here, the program's own to `invoke`.
  void dispatch(BridgeCall call);
  // The opener's check and launch, shared by the plugin and the link-click rule.
  std::expected<void, std::string> open_url(const std::string& url);

 private:
  friend struct HostSignals;
  friend struct DropSignals;
  bool dispatch_plugin(BridgeCall& call);
  void install_drop_events();
  void install_link_rule();
  void track_geometry();
  void start_drag(const nlohmann::json& args, BridgeReply reply);

  HostOptions options_;
  std::map<std::string, PluginHandler, std::less<>> added_plugins_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  std::string app_origin_;  // the only origin window main may show
  std::unique_ptr<EventHub> events_;
  std::shared_ptr<MediaRoute> media_route_;
  std::unique_ptr<MediaServer> media_server_;
  std::shared_ptr<ContentWebView> content_;
  std::function<void()> resize_handler_;
  int last_width_ = -1, last_height_ = -1;
  WindowGeometry geometry_;
  GMainLoop* loop_ = nullptr;
  bool restart_ = false;

  // Files dragged over the web view: the paths of the current drag, and a
  // leave that waits one turn of the loop (GTK sends leave right before drop).
  void* drop_context_ = nullptr;
  std::vector<std::string> drop_paths_;
  unsigned pending_leave_ = 0;
  // The drag of files out of the window.
  std::vector<std::string> drag_uris_;
  std::optional<std::uint64_t> drag_channel_;
  bool drag_failed_ = false;
};

// Paths of a text/uri-list; entries that are not local files are skipped.
std::vector<std::string> paths_from_uris(char** uris);

}  // namespace fennick::host
