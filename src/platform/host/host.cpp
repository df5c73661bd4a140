/*
 * Builds the main window with its web view, runs the GTK loop around it and takes both down again.
 * The constructor prepares the web context, the custom schemes and the media server.
 * open_main_window then makes the window and view, connects the callbacks in HostSignals and
 * starts the first load, and run blocks until quit or the window's destruction ends the loop. The
 * callbacks receive the Host as a raw pointer and work on its fields from the UI thread. Calls
 * from the page come in through dispatch, while moves and resizes gather in geometry_ until
 * save_window_state writes them out.
 */
#include "platform/host/host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/fs/private.hpp"
#include "platform/host/app_scheme.hpp"
#include "platform/host/dialogs.hpp"
#include "platform/host/rendering.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"

namespace fennick::host {

namespace {

// Made before WebKit makes them by the umask (world-writable under 000):
// they hold the site's cookies and the pages' storage.
void make_view_folders(const std::filesystem::path& data, const std::filesystem::path& cache) {
  for (const auto& dir : {data, cache}) {
    // An empty path is skipped, and a folder that cannot be made is logged without stopping the
    // start.
    if (dir.empty()) continue;
    if (auto made = fs::make_private_folder(dir); !made) {
      FNK_WARN(log::kHost, "cannot make {}: {}", dir.string(), made.error().text);
    }
  }
}

// The caller owns the returned context. The context holds its own reference to the data manager,
// so ours is dropped right after it is made.
WebKitWebContext* new_context(const std::filesystem::path& data, const std::filesystem::path& cache) {
  make_view_folders(data, cache);
  auto data_text = data.string();
  auto cache_text = cache.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_text.c_str(), "base-cache-directory", cache_text.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

// Takes exactly 32 by 32 RGBA pixels, 4096 bytes in rows of 128; any other size gives null and the
// window goes without an icon. g_bytes_new copies the pixels and the pixbuf keeps the bytes alive,
// so the vector need not outlive it. The caller drops the returned reference.
GdkPixbuf* icon_pixbuf(const std::vector<std::uint8_t>& rgba) {
  if (rgba.size() != 32 * 32 * 4) return nullptr;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// A maximised window keeps the restored size recorded before: that is what
// must come back.
void record_geometry(GtkWindow* window, WindowGeometry& geometry) {
  if (gtk_window_is_maximized(window)) return;
  gtk_window_get_size(window, &geometry.width, &geometry.height);
  gtk_window_get_position(window, &geometry.x, &geometry.y);
}

}  // namespace

// GTK's C callbacks, with access to the host's insides.
struct HostSignals {
  // Hands the driver the view already on screen rather than a new one. WebKit expects a view built
  // with is-controlled-by-automation here, which open_main_window sets from the same option that
  // allows automation.
  static WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Host*>(data)->main_view_;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* host = static_cast<Host*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, host->context().product_name.c_str());
    const auto& v = host->context().version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), host);
  }

  // FALSE lets GTK go on and destroy the window. The state has to be saved at this point: once
  // destroyed has run, window_ is null and save_window_state returns without writing.
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Host*>(data)->save_window_state();
    return FALSE;
  }

  // Clearing window_ keeps ~Host from destroying the window a second time and makes present,
  // client_size and save_window_state treat it as gone. loop_ is null when the window goes before
  // run was called.
  static void destroyed(GtkWidget*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->window_ = nullptr;
    if (host->loop_) g_main_loop_quit(host->loop_);
  }

  static gboolean configured(GtkWidget* widget, GdkEvent*, gpointer data) {
    record_geometry(GTK_WINDOW(widget), static_cast<Host*>(data)->geometry_);
    return FALSE;
  }

  // Takes the maximised flag alone; size and position stay with record_geometry. Together they
  // keep a window that was 1200 wide before it was maximised as 1200 wide plus the flag.
  static gboolean state_changed(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Host*>(data)->geometry_.maximized =
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }

  // GTK allocates again even when the size is the same, so equal sizes stop here. The last sizes
  // start at -1, which lets the first allocation through, and they are stored before the handler
  // runs, so an allocation it causes at the same size does not call it again.
  static void allocated(GtkWidget* widget, GdkRectangle*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    if (w == host->last_width_ && h == host->last_height_) return;
    host->last_width_ = w;
    host->last_height_ = h;
    if (host->resize_handler_) host->resize_handler_();
  }

  // Committed is the moment the new document replaces the old one. Clearing earlier would silence
  // a page that is still shown; clearing at the end of the load would drop what the new page had
  // already subscribed to.
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host*>(data)->events().forget_subscriptions();
  }

  static void close_requested(WebKitWebView*, gpointer data) {
    static_cast<Host*>(data)->quit();
  }

  // GLib calls this from the main loop, not inside the signal itself, so quit may write files and
  // log. The source stays installed because run removes it by id afterwards.
  static gboolean on_signal(gpointer data) {
    static_cast<Host*>(data)->quit();
    return G_SOURCE_CONTINUE;
  }

  // TRUE means the decision was settled here, FALSE leaves it to WebKit. Clicked links are first
  // offered to the opener; whatever is left and would navigate must then stay within the app.
  // Responses and other decision types pass straight through.
  static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* host = static_cast<Host*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && uri) {
      guint mods = webkit_navigation_action_get_modifiers(action);
      if (opens_externally(uri, webkit_navigation_action_get_mouse_button(action),
                           type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, mods & GDK_CONTROL_MASK,
                           mods & GDK_SHIFT_MASK, mods & GDK_MOD1_MASK, mods & (GDK_META_MASK | GDK_SUPER_MASK))) {
        // The click is used up even when the launch is refused or fails; otherwise it would go on
        // as a navigation of this window.
        if (auto opened = host->open_url(uri); !opened) FNK_WARN(log::kHost, "link not opened: {}", opened.error());
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // `main` shows the app's own pages only: a page of another origin would
    // find the bridge's door and the media origin's token.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !(uri && stays_in_app(uri, host->app_origin_))) {
      FNK_WARN(log::kHost, "navigation of window main to {} refused", uri ? origin_of(uri) : "nowhere");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The app's origin, its own media scheme (no script of ours runs there),
  // and the empty documents a page may make.
  static bool stays_in_app(std::string_view uri, const std::string& app_origin) {
    // Whole origins are compared, not the beginning of the address, so a longer host name that
    // starts like ours does not match. The two about: addresses are matched by their full text.
    const std::string origin = origin_of(uri);
    return origin == app_origin || origin == fmt::format("{}://localhost", kMediaScheme) || uri == "about:blank" ||
           uri == "about:srcdoc";
  }
};

Host::Host(HostOptions options) : options_(std::move(options)) {
  set_ui_thread();
  // Filled in once here, so that open_url can use the launcher without a check.
  if (!options_.launcher) options_.launcher = system_launcher();
  // The custom scheme and the loopback server share this one route, so set_media_handler changes
  // the answers of both at once.
  media_route_ = std::make_shared<MediaRoute>(options_.media ? *options_.media : MediaHandler(media_not_found));
  media_server_ = std::make_unique<MediaServer>(media_route_);
  // The cache folder is ours as a whole, like the data folder (whose lock made it private).
  make_view_folders(options_.data_dir, options_.cache_dir);
  // A subfolder per label keeps the interface's cookies and storage apart from those of the
  // content view, which add_content_view places under its own label.
  context_ = new_context(options_.data_dir / "webview" / kMainLabel,
                         options_.cache_dir / "webview" / kMainLabel);
  // The media server has to exist by now: the content policy names its origin, and the port in it
  // is known only once the server is bound.
  register_app_scheme(context_, context().assets,
                      policy_with_media_origin(policy_for_api_base(context().csp, options_.api_base), media_server_->origin()));
  // The label is looked up for each request, not at registration, so views created later are
  // recognised too.
  register_media_scheme(context_, [this](void* view) { return label_of(view); }, media_route_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(HostSignals::automation_started), this);
  }
}

// The order matters. The event hub goes first, so deliveries still queued find it expired.
// Destroying the window runs HostSignals::destroyed, which still uses loop_, so the loop is
// released last. main_view_ outlives the window through the reference taken in open_main_window
// and is dropped separately.
Host::~Host() {
  content_.reset();
  events_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (main_view_) g_object_unref(main_view_);
  // A drag's leave still waiting for the next turn of the loop would be told by a host that is gone.
  if (pending_leave_) g_source_remove(pending_leave_);
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

// Compares addresses without touching the view. The null test is needed because main_view_ is
// itself null before the window opens and would otherwise match a null view.
std::string Host::label_of(void* view) const {
  if (view && view == main_view_) return kMainLabel;
  if (view && content_ && view == content_->view()) return kContentLabel;
  return "";
}

// GTK reports logical pixels, so 1280 by 800 at scale 2 comes back as 2560 by 1600. Empty once the
// window is gone.
std::optional<ViewSize> Host::client_size() const {
  if (!window_) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  double scale = scale_factor();
  return ViewSize{w * scale, h * scale};
}

// The result is at least 1, with or without a window, so it can be used as a divisor.
double Host::scale_factor() const {
  int scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
  return scale > 0 ? scale : 1.0;
}

void Host::open_main_window() {
  const WindowConfig* config = context().window(kMainLabel);
  // Declared outside the test because config may point to it until the end of this method.
  WindowConfig fallback;
  fallback.label = kMainLabel;
  if (!config) config = &fallback;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config->title.c_str());
  gtk_window_set_resizable(window_, config->resizable);
  gtk_window_set_decorated(window_, config->decorations);
  gtk_window_set_deletable(window_, config->closable);
  if (GdkPixbuf* icon = icon_pixbuf(context().window_icon_rgba)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  GdkGeometry hints{};
  hints.min_width = config->min_width;
  hints.min_height = config->min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  geometry_ = WindowGeometry{0, 0, config->width, config->height, config->maximized};
  // A saved size below today's minimum is raised to it: 600 saved with a minimum of 800 opens at
  // 800. A saved position takes the place of centring.
  if (auto saved = load_window_state(window_state_file(), kMainLabel)) {
    geometry_ = *saved;
    geometry_.width = std::max(geometry_.width, config->min_width);
    geometry_.height = std::max(geometry_.height, config->min_height);
    gtk_window_move(window_, geometry_.x, geometry_.y);
  } else if (config->center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  // The restored size is set before maximising, so leaving the maximised state brings the window
  // back to it.
  gtk_window_set_default_size(window_, geometry_.width, geometry_.height);
  if (geometry_.maximized) gtk_window_maximize(window_);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_widget_set_size_request(GTK_WIDGET(overlay_), config->min_width, config->min_height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));

  // The origin of this address later decides both which pages receive the globals and where the
  // window may navigate.
  std::string start = options_.start_url.empty() ? fmt::format("{}/{}", kAppOrigin, config->url)
                                                 : options_.start_url;
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  // Values the interface reads at start, before its own scripts run: where
  // <video> finds local media (the loopback origin with this run's token) and
  // the service's web site.
  std::string globals;
  // JSON quoting makes the value a valid script literal: a name A with the text b becomes window.A
  // = "b"; and an empty value leaves the global undefined.
  auto expose = [&globals](const char* name, const std::string& value) {
    if (!value.empty()) globals += "window." + std::string(name) + " = " + nlohmann::json(value).dump() + ";";
  };
  expose("__FENNICK_MEDIA_BASE__", media_base());
  expose("__FENNICK_SITE_BASE__", options_.site_base);
  // The names go into the script as they are, so they must be valid JavaScript identifiers. Values
  // are dumped with non-ASCII characters escaped, and dump throws on a string that is not valid
  // UTF-8.
  for (const auto& [name, value] : options_.page_globals.items()) {
    globals += "window." + name + " = " + value.dump(-1, ' ', true) + ";";
  }
  if (!globals.empty()) {
    // The media token is for the app's own page only, never a frame inside it
    // nor a page of another origin.
    const std::string app_pages = origin_of(start) + "/*";
    const char* allow[] = {app_pages.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(
        globals.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(scripts, user_script);
    webkit_user_script_unref(user_script);
  }
  // These properties can be set only while the view is being constructed, hence the generic
  // g_object_new.
  main_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", scripts,
                                            "is-controlled-by-automation", options_.automation,
                                            nullptr));
  g_object_unref(scripts);
  // A new widget starts with a floating reference that the container would claim as its own.
  // Sinking it here gives the Host a share, so main_view_ stays valid after the window is
  // destroyed.
  g_object_ref_sink(main_view_);
  choose_compositing(main_view_);
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(main_view_));

  // The hub, the origin and the signal handlers must be in place before the load below: its first
  // navigation is checked against app_origin_, and its commit clears the subscriptions in events_.
  events_ = std::make_unique<EventHub>(main_view_);
  app_origin_ = origin_of(start);
  install_bridge(main_view_, app_origin_, [this](BridgeCall call) { dispatch(std::move(call)); });
  if (!options_.automation) use_native_script_dialogs(main_view_, context().product_name);
  install_link_rule();
  if (config->drag_drop_enabled) install_drop_events();
  track_geometry();

  g_signal_connect(main_view_, "load-changed", G_CALLBACK(HostSignals::load_changed), this);
  if (options_.automation) g_signal_connect(main_view_, "close", G_CALLBACK(HostSignals::close_requested), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(HostSignals::delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(HostSignals::destroyed), this);
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(HostSignals::allocated), this);

  webkit_web_view_load_uri(main_view_, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (config->focus) gtk_window_present(window_);
}

void Host::track_geometry() {
  g_signal_connect(window_, "configure-event", G_CALLBACK(HostSignals::configured), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(HostSignals::state_changed), this);
}

void Host::install_link_rule() {
  g_signal_connect(main_view_, "decide-policy", G_CALLBACK(HostSignals::decide), this);
}

// Needs open_main_window first, which makes the overlay and the view it refers to. The Host keeps
// a share of the result so that label_of can recognise it; a further call replaces that share.
std::shared_ptr<ContentWebView> Host::add_content_view(const std::string& url,
                                                       const std::string& init_script,
                                                       const ViewRect& bounds) {
  ContentViewOptions options{options_.data_dir / "webview" / kContentLabel,
                             options_.cache_dir / "webview" / kContentLabel, url, init_script,
                             bounds};
  options.after = main_view_;
  make_view_folders(options.data_dir, options.cache_dir);
  content_ = ContentWebView::create(overlay_, options);
  return content_;
}

std::string Host::main_view_uri() const {
  const char* uri = main_view_ ? webkit_web_view_get_uri(main_view_) : nullptr;
  return uri ? uri : "";
}

// Without a window nothing happens and after is not called. GLib runs the first function at once
// if this thread can take the default context and otherwise queues it for the loop. The second
// function frees the request in either case, even if the queued call is dropped unrun, so the
// window reference is not leaked.
void Host::present(std::function<void()> after) const {
  if (!window_) return;
  struct PresentRequest {
    GtkWindow* window;  // a reference of its own
    std::function<void()> after;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* request = static_cast<PresentRequest*>(data);
        gtk_window_present(request->window);
        if (request->after) request->after();
        return G_SOURCE_REMOVE;
      },
      new PresentRequest{GTK_WINDOW(g_object_ref(window_)), std::move(after)},
      [](gpointer data) {
        auto* request = static_cast<PresentRequest*>(data);
        g_object_unref(request->window);
        delete request;
      });
}

void Host::on_resize(std::function<void()> handler) { resize_handler_ = std::move(handler); }

// With the window already gone its destroy signal has passed and could no longer end the loop, so
// the loop is not entered. The signal sources hold a raw pointer to this Host and are removed
// before returning.
void Host::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  guint term = g_unix_signal_add(SIGTERM, HostSignals::on_signal, this);
  guint interrupt = g_unix_signal_add(SIGINT, HostSignals::on_signal, this);
  if (window_) g_main_loop_run(loop_);
  g_source_remove(term);
  g_source_remove(interrupt);
}

// A restart once asked for sticks: quit(true) followed by the quit(false) of a SIGTERM still
// restarts.
void Host::quit(bool restart) {
  restart_ = restart_ || restart;
  save_window_state();
  if (loop_) g_main_loop_quit(loop_);
}

void Host::save_window_state() {
  if (!window_) return;
  // The last configure event may still be queued (a resize just asked for):
  // take the window's own geometry now.
  record_geometry(window_, geometry_);
  // The namespace must be spelled out, since the method's own name hides the free function.
  if (auto saved = host::save_window_state(window_state_file(), kMainLabel, geometry_); !saved) {
    FNK_WARN(log::kHost, "window state not saved: {}", saved.error());
  }
}

// Launches the address that admit_url returned, not the text passed in. A refusal and a failed
// launch come back as the same kind of error.
std::expected<void, std::string> Host::open_url(const std::string& url) {
  OpenerScope scope{context().capability.opener_allow, context().capability.opener_deny};
  auto admitted = admit_url(scope, url);
  if (!admitted) return std::unexpected(admitted.error());
  return options_.launcher->launch(*admitted);
}

void Host::dispatch(BridgeCall call) {
  if (call.cmd.starts_with("plugin:")) {
    // dispatch_plugin takes the call by reference, so after it returns false the reply is still
    // here to be used.
    if (!dispatch_plugin(call)) call.reply(std::unexpected("Command " + call.cmd + " not found"));
    return;
  }
  // Copied before call.reply is moved into the handler: when that returns false for an unknown
  // name, this copy answers the page. call.cmd is passed by copy for the same reason, as the
  // message needs it.
  auto reply = call.reply;
  if (!options_.invoke ||
      !options_.invoke(call.cmd, std::move(call.args), kMainLabel, std::move(call.reply))) {
    reply(std::unexpected("Command " + call.cmd + " not found"));
  }
}

}  // namespace fennick::host
