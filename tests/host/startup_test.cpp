// What keeps the start quick: the content view's first page waits for the
// interface, and the compositing choice follows the machine's GPU.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "harness.hpp"
#include "platform/host/app_scheme.hpp"
#include "lib/shell/setup_app.hpp"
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

  std::shared_ptr<ContentWebView> add_content() {
    return rig.host->add_content_view(site.origin() + "/content.html", lib::kContentInitScript,
                                      host::ViewRect{0, 0, 400, 300});
  }
};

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
