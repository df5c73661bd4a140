// What keeps the start quick: the content view's first page waits for the
// interface, and the compositing choice follows the machine's GPU.
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "platform/host/app_scheme.hpp"
#include "shell/setup_app.hpp"
#include "platform/host/rendering.hpp"

namespace fennick::host::testing {
namespace {

struct ContentStart : ::testing::Test {
  HostRig rig;
  PageServer site;
  const std::string interface = fmt::format("{}/index.html?start", kAppOrigin);

  // Window main starts loading the interface; nothing turns the main loop
  // before each case adds its content view, so the interface is still loading.
  void SetUp() override {
    webkit_web_view_load_uri(rig.host->main_view(), interface.c_str());
    ASSERT_TRUE(webkit_web_view_is_loading(rig.host->main_view()));
  }

  std::shared_ptr<ContentWebView> add_content(host::ViewRect bounds = {0, 0, 400, 300}) {
    return rig.host->add_content_view(site.origin() + "/content.html", lib::kContentInitScript, bounds);
  }
};

// The network processes this test program has started and not yet reaped.
std::set<int> network_processes() {
  std::set<int> found;
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(WebKitNetworkP") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, ppid;
    if (rest >> state >> ppid && ppid == parent) found.insert(std::stoi(entry.path().filename()));
  }
  return found;
}

std::expected<std::vector<ViewCookie>, std::string> read_cookies(ContentWebView& content, const std::string& url) {
  std::expected<std::vector<ViewCookie>, std::string> cookies = std::unexpected(std::string("not read"));
  bool done = false;
  std::thread reader([&] {
    cookies = content.cookies(url);
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done; }));
  reader.join();
  return cookies;
}

TEST_F(ContentStart, FirstPageWaitsUntilTheInterfaceHasLoaded) {
  auto content = add_content();
  EXPECT_TRUE(content->first_page_waiting());
  EXPECT_EQ(webkit_web_view_get_uri(content->view()), nullptr);

  ASSERT_TRUE(wait_loaded(rig.host->main_view(), interface));
  ASSERT_TRUE(wait_loaded(content->view(), site.origin() + "/content.html"));
  EXPECT_FALSE(content->first_page_waiting());
}

TEST_F(ContentStart, APageAskedForMeanwhileReplacesTheFirstPage) {
  auto content = add_content();
  ASSERT_TRUE(content->navigate(site.origin() + "/frame.html"));
  EXPECT_FALSE(content->first_page_waiting());
  ASSERT_TRUE(wait_loaded(content->view(), site.origin() + "/frame.html"));
  EXPECT_EQ(site.hits("/content.html"), 0);
}

// A hidden view is only a rectangle and the site's data: its web view (and
// web process) comes with the first visible rectangle.
TEST_F(ContentStart, AHiddenViewMakesNoWebViewUntilShownYetAnswersForCookies) {
  auto content = add_content(host::ViewRect{});
  EXPECT_EQ(content->view(), nullptr);
  ASSERT_TRUE(wait_loaded(rig.host->main_view(), interface));
  EXPECT_EQ(content->view(), nullptr);

  auto cookies = read_cookies(*content, site.origin() + "/");
  ASSERT_TRUE(cookies) << cookies.error();
  EXPECT_TRUE(cookies->empty());
  EXPECT_EQ(content->view(), nullptr);
  EXPECT_EQ(site.hits("/content.html"), 0);

  content->set_bounds(host::ViewRect{0, 0, 400, 300});
  ASSERT_NE(content->view(), nullptr);
  ASSERT_TRUE(wait_loaded(content->view(), site.origin() + "/content.html"));
  EXPECT_TRUE(gtk_widget_get_child_visible(GTK_WIDGET(content->view())));
}

// Signed out, the site's data is asked for its cookies every poll: with an
// empty jar that costs no process, which would sit idle beside the interface.
TEST_F(ContentStart, AnEmptyJarIsReadWithoutStartingAProcessForTheSitesData) {
  ASSERT_TRUE(wait_loaded(rig.host->main_view(), interface));
  const auto before = network_processes();
  auto content = add_content(host::ViewRect{});
  auto cookies = read_cookies(*content, site.origin() + "/");
  ASSERT_TRUE(cookies) << cookies.error();
  EXPECT_TRUE(cookies->empty());
  EXPECT_EQ(network_processes(), before);

  content->set_bounds(host::ViewRect{0, 0, 400, 300});
  ASSERT_TRUE(wait_loaded(content->view(), site.origin() + "/content.html"));
  EXPECT_NE(network_processes(), before) << "the shown view's data has its process";
}

// A cookie the site left in an earlier run is still found before the view is
// shown: the jar on disk is not empty, so WebKit is asked.
TEST_F(ContentStart, ACookieSavedInAnEarlierRunIsFoundBeforeTheViewIsShown) {
  const std::string url = site.origin() + "/";
  {
    auto earlier = add_content();
    ASSERT_TRUE(wait_loaded(earlier->view(), site.origin() + "/content.html"));
    run_js(earlier->view(), "document.cookie = 'fennick.refresh=r1; path=/; max-age=3600'; return 1;");
    ASSERT_TRUE(pump_until([&] {
      auto seen = read_cookies(*earlier, url);
      return seen && seen->size() == 1;
    }));
  }
  auto content = add_content(host::ViewRect{});
  std::expected<std::vector<ViewCookie>, std::string> cookies;
  ASSERT_TRUE(pump_until([&] {
    cookies = read_cookies(*content, url);
    return cookies && !cookies->empty();
  }));
  EXPECT_EQ((*cookies)[0].name, "fennick.refresh");
  EXPECT_EQ((*cookies)[0].value, "r1");
  EXPECT_EQ(content->view(), nullptr);
}

TEST_F(ContentStart, NavigatingAHiddenViewLoadsOnlyThePageAskedFor) {
  auto content = add_content(host::ViewRect{});
  ASSERT_TRUE(content->navigate(site.origin() + "/frame.html"));
  ASSERT_NE(content->view(), nullptr);
  ASSERT_TRUE(wait_loaded(content->view(), site.origin() + "/frame.html"));
  ASSERT_TRUE(wait_loaded(rig.host->main_view(), interface));
  EXPECT_EQ(site.hits("/content.html"), 0);
  EXPECT_FALSE(gtk_widget_get_child_visible(GTK_WIDGET(content->view()))) << "still hidden until placed";
}

TEST(Compositing, IsLeftToWebKitOnlyWithAGpuRenderNode) {
  TempDir dri;
  EXPECT_FALSE(has_gpu_render_node(dri.path()));
  EXPECT_FALSE(has_gpu_render_node(dri.path() / "missing"));
  std::ofstream(dri.path() / "card0").put('x');
  EXPECT_FALSE(has_gpu_render_node(dri.path()));
  std::ofstream(dri.path() / "renderD128").put('x');
  EXPECT_TRUE(has_gpu_render_node(dri.path()));
}

}  // namespace
}  // namespace fennick::host::testing
