/*
 * Drives a GTK host from the test's own thread, which is also the UI thread, so the web views make
 * progress for a test while pump_until turns the default main context. run_js and wait_loaded are
 * both waits built on it, and a test uses them where it would otherwise sleep. HostRig builds a
 * host on the test pages, keeps its data in a TempDir and waits for the first page before the test
 * body starts. PageServer answers from a thread of its own and guards the request log it shares
 * with the test by a mutex.
 */
#include "harness.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/sanitizer_defaults.hpp"
#include "platform/host/ui.hpp"

namespace fennick::host::testing {

namespace {

// GTK once for the whole executable; the gui suites run under xvfb-run.
class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run the gui tests under xvfb-run";
    set_ui_thread();
  }
};

// Registered during static initialisation, so SetUp runs before the first test; gtest takes
// ownership of the pointer.
[[maybe_unused]] auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

struct JsResult {
  bool done = false;
  json value;
};

void on_js(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned here: a script that outlived its wait still finishes into live memory.
  std::shared_ptr<JsResult> out(static_cast<std::shared_ptr<JsResult>*>(data)->get() ? *static_cast<std::shared_ptr<JsResult>*>(data) : nullptr);
  // Frees the heap-allocated holder made by run_js; `out` keeps the result alive through the
  // writes below.
  delete static_cast<std::shared_ptr<JsResult>*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    out->value = json{{"error", error->message}};
    g_error_free(error);
  } else {
    // Undefined has no JSON form, so a script that returns nothing yields null.
    char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    out->value = text ? json::parse(text, nullptr, false) : json(nullptr);
    g_free(text);
    g_object_unref(value);
  }
  out->done = true;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Non-blocking, so the deadline is still checked when no event arrives.
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

json run_js(WebKitWebView* view, const std::string& body) {
  auto result = std::make_shared<JsResult>();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_js, new std::shared_ptr<JsResult>(result));
  if (!pump_until([&] { return result->done; })) return json{{"error", "script timed out"}};
  return result->value;
}

bool wait_loaded(WebKitWebView* view, const std::string& url_prefix) {
  return pump_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    // The prefix keeps a page that finished earlier from passing for the one awaited; the URI is
    // null before the first load.
    return uri && std::string(uri).starts_with(url_prefix) && !webkit_web_view_is_loading(view);
  });
}

std::filesystem::path pages_dir() {
  return std::filesystem::path(FENNICK_SOURCE_DIR) / "tests" / "host" / "pages";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fennick-host-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

PageServer::PageServer() {
  server_.set_mount_point("/", pages_dir().string());
  server_.set_keep_alive_max_count(1);
  server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mutex_);
    seen_.push_back(req.path);
  });
  // Bound before the thread starts, so origin() has its port once the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

PageServer::~PageServer() {
  server_.stop();
  thread_.join();
}

int PageServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(seen_.begin(), seen_.end(), path));
}

HostRig::HostRig(InvokeHandler invoke, std::filesystem::path data,
                 std::shared_ptr<MediaHandler> media, const std::function<void(AppContext&)>& adjust) {
  auto context = generated_context(folder_assets(pages_dir()));
  EXPECT_TRUE(context) << context.error();
  // Last chance to change the context: it is const once shared with the host.
  if (context && adjust) adjust(*context);
  HostOptions options;
  options.context = std::make_shared<const AppContext>(std::move(*context));
  options.data_dir = data.empty() ? temp.path() / "data" : data;
  options.cache_dir = temp.path() / "cache";
  options.invoke = std::move(invoke);
  options.launcher = launcher;
  options.media = std::move(media);
  host = std::make_unique<Host>(std::move(options));
  host->open_main_window();
  EXPECT_TRUE(wait_loaded(host->main_view(), "app://localhost/index.html"));
}

HostRig::~HostRig() {
  // The host goes first, while `temp` still exists; the loop then drains what is still queued, for
  // about two seconds at most.
  host.reset();
  pump_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
}

}  // namespace fennick::host::testing
