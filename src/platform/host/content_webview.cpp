#include "platform/host/content_webview.hpp"

#include <cmath>
#include <future>

#include <sqlite3.h>
#include <webkit2/webkit2.h>

#include "platform/host/rendering.hpp"
#include "platform/host/ui.hpp"

namespace fennick::host {

namespace {

bool visible(const ViewRect& bounds) { return std::lround(bounds.width) > 0 && std::lround(bounds.height) > 0; }

gboolean place_child(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer data) {
  auto* self = static_cast<ContentWebView*>(data);
  if (child != GTK_WIDGET(self->view())) return FALSE;
  auto b = self->bounds();
  out->x = static_cast<int>(std::lround(b.x));
  out->y = static_cast<int>(std::lround(b.y));
  out->width = std::max(1, static_cast<int>(std::lround(b.width)));
  out->height = std::max(1, static_cast<int>(std::lround(b.height)));
  return TRUE;
}

// Whether the cookie jar WebKit saved on disk in an earlier run is certainly
// empty: no file, or a readable one whose cookie table has no row. Anything
// else (another layout, a locked or damaged file) says no, and WebKit is asked.
bool saved_cookie_jar_empty(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return !ec;
  sqlite3* db = nullptr;
  bool empty = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM moz_cookies LIMIT 1", -1, &query, nullptr) == SQLITE_OK) {
      empty = sqlite3_step(query) == SQLITE_DONE;
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return empty;
}

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  auto* promise =
      static_cast<std::promise<std::expected<std::vector<ViewCookie>, std::string>>*>(data);
  GError* error = nullptr;
  GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  if (error) {
    promise->set_value(std::unexpected(std::string(error->message)));
    g_error_free(error);
  } else {
    std::vector<ViewCookie> cookies;
    for (GList* item = list; item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    promise->set_value(std::move(cookies));
  }
  delete promise;
}

}  // namespace

std::shared_ptr<ContentWebView> ContentWebView::create(GtkOverlay* overlay,
                                                       const ContentViewOptions& options) {
  std::shared_ptr<ContentWebView> self(new ContentWebView());
  self->overlay_ = GTK_OVERLAY(g_object_ref(overlay));
  self->options_ = options;
  self->first_page_ = options.url;
  // The site's data is reachable at once (cookies, clearing) without a web
  // process: a data manager starts none until it is asked something. Its
  // cookie file is given on first use: giving it starts a network process,
  // which would otherwise compete with the interface's start and stay idle.
  auto data = options.data_dir.string();
  auto cache = options.cache_dir.string();
  self->data_ = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
  self->apply_bounds(options.bounds);
  return self;
}

WebKitWebsiteDataManager* ContentWebView::started_data() {
  if (!data_started_.exchange(true)) {
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_),
                                                 cookie_file().c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  return data_;
}

bool ContentWebView::ensure_view() {
  if (view_) return true;
  // The window has gone (its overlay was taken out of it): nothing to show in.
  if (!gtk_widget_get_parent(GTK_WIDGET(overlay_))) return false;
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(started_data());
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      options_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  g_object_unref(context);
  g_object_ref_sink(view_);
  choose_compositing(view_);
  position_handler_ = g_signal_connect(overlay_, "get-child-position", G_CALLBACK(place_child), this);
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_set_child_visible(GTK_WIDGET(view_), visible(bounds()));
  if (options_.after && webkit_web_view_is_loading(options_.after)) {
    load_after(options_.after, options_);
  } else {
    start_first_page_now();
  }
  return true;
}

namespace {

using WeakContent = std::weak_ptr<ContentWebView>;

void forget_weak(gpointer data, GClosure*) { delete static_cast<WeakContent*>(data); }

gboolean start_from_timer(gpointer data) {
  if (auto self = static_cast<WeakContent*>(data)->lock()) self->start_first_page_now();
  return G_SOURCE_REMOVE;
}

void start_later(const std::shared_ptr<ContentWebView>& self, std::chrono::milliseconds delay) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), start_from_timer,
                     new WeakContent(self), [](gpointer data) { delete static_cast<WeakContent*>(data); });
}

void other_view_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto self = static_cast<WeakContent*>(data)->lock();
  // Once is enough: the handler and its data go with this disconnect.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(other_view_loaded), data);
  if (self) start_later(self, self->start_delay());
}

}  // namespace

void ContentWebView::load_after(WebKitWebView* view, const ContentViewOptions& options) {
  start_delay_ = options.start_delay;
  g_signal_connect_data(view, "load-changed", G_CALLBACK(other_view_loaded), new WeakContent(weak_from_this()),
                        forget_weak, GConnectFlags(0));
  start_later(shared_from_this(), options.start_limit);
}

void ContentWebView::start_first_page_now() {
  if (first_page_.empty() || !view_) return;
  webkit_web_view_load_uri(view_, first_page_.c_str());
  first_page_.clear();
}

ContentWebView::~ContentWebView() {
  auto* overlay = overlay_;
  auto* view = view_;
  auto* data = data_;
  auto handler = position_handler_;
  auto release = [=] {
    if (handler && g_signal_handler_is_connected(overlay, handler)) g_signal_handler_disconnect(overlay, handler);
    if (view && gtk_widget_get_parent(GTK_WIDGET(view))) {
      gtk_container_remove(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    }
    if (view) g_object_unref(view);
    g_object_unref(data);
    g_object_unref(overlay);
  };
  if (on_ui_thread()) {
    release();
  } else {
    post(release);
  }
}

ViewRect ContentWebView::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

void ContentWebView::apply_bounds(const ViewRect& bounds) {
  bool changed;
  {
    std::lock_guard lock(mutex_);
    changed = !(bounds_ == bounds);
    bounds_ = bounds;
  }
  // The web view (and its web process) exists only once there is something
  // to show: hidden, the rectangle is only remembered.
  if (!view_ && (!visible(bounds) || !ensure_view())) return;
  // GTK would still draw an empty rectangle as one pixel.
  gtk_widget_set_child_visible(GTK_WIDGET(view_), visible(bounds));
  if (!changed) return;
  // On the next turn of the loop: a resize queued while the window is being
  // laid out (the resize handler runs then) would be dropped.
  auto* overlay = GTK_WIDGET(g_object_ref(overlay_));
  post([overlay] {
    gtk_widget_queue_resize(overlay);
    g_object_unref(overlay);
  });
}

std::expected<void, std::string> ContentWebView::navigate(const std::string& url) {
  auto self = shared_from_this();
  return call([self, url]() -> std::expected<void, std::string> {
    self->first_page_.clear();  // a page asked for replaces the first one
    if (!self->ensure_view() || !gtk_widget_get_parent(GTK_WIDGET(self->view_))) {
      return std::unexpected(std::string("the content view is gone"));
    }
    webkit_web_view_load_uri(self->view_, url.c_str());
    return {};
  });
}

void ContentWebView::set_bounds(const ViewRect& bounds) {
  auto self = shared_from_this();
  if (on_ui_thread()) {
    apply_bounds(bounds);
  } else {
    post([self, bounds] { self->apply_bounds(bounds); });
  }
}

std::optional<double> ContentWebView::scale_factor() const {
  return call([this]() -> std::optional<double> {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(overlay_));
    if (scale <= 0) return std::nullopt;
    return static_cast<double>(scale);
  });
}

std::optional<ViewSize> ContentWebView::client_size() const {
  return call([this]() -> std::optional<ViewSize> {
    auto* widget = GTK_WIDGET(overlay_);
    if (!gtk_widget_get_realized(widget)) return std::nullopt;
    double scale = gtk_widget_get_scale_factor(widget);
    return ViewSize{gtk_widget_get_allocated_width(widget) * scale,
                             gtk_widget_get_allocated_height(widget) * scale};
  });
}

std::expected<std::vector<ViewCookie>, std::string> ContentWebView::cookies(
    const std::string& url) {
  if (on_ui_thread()) return std::unexpected(std::string("cookies cannot be read on the UI thread"));
  // Signed out, the interface asks every poll: an empty jar on disk that no
  // process of this run has touched needs no network process to say so.
  if (!data_started_ && saved_cookie_jar_empty(cookie_file())) return std::vector<ViewCookie>{};
  auto* promise = new std::promise<std::expected<std::vector<ViewCookie>, std::string>>();
  auto future = promise->get_future();
  auto self = shared_from_this();
  post([self, url, promise] {
    webkit_cookie_manager_get_cookies(webkit_website_data_manager_get_cookie_manager(self->started_data()),
                                      url.c_str(), nullptr, on_cookies, promise);
  });
  return future.get();
}

void ContentWebView::clear_browsing_data() {
  auto self = shared_from_this();
  post([self] {
    webkit_website_data_manager_clear(self->started_data(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                      nullptr);
  });
}

}  // namespace fennick::host
