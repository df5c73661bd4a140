// What keeps the start quick: the content view's first page waits for the
// interface, and the compositing choice follows the machine's GPU.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <future>

#include "harness.hpp"
#include "lib/shell/setup_app.hpp"
#include "platform/host/rendering.hpp"

namespace fennick::host::testing {
namespace {

struct ContentStart : ::testing::Test {
  HostRig rig;
  PageServer site;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  void SetUp() override {
    // The interface's page answers only when the test lets it.
    site.server().Get("/slow.html", [released = released](const httplib::Request&, httplib::Response& res) {
      released.wait_for(std::chrono::seconds(20));
      res.set_content("<!doctype html><p>slow</p>", "text/html");
    });
    webkit_web_view_load_uri(rig.host->main_view(), (site.origin() + "/slow.html").c_str());
    ASSERT_TRUE(webkit_web_view_is_loading(rig.host->main_view()));
  }
  void TearDown() override { let_go(); }
  void let_go() {
    if (!let_go_) release.set_value();
    let_go_ = true;
  }
  bool let_go_ = false;

  std::shared_ptr<ContentWebView> add_content() {
    return rig.host->add_content_view(site.origin() + "/content.html", lib::kContentInitScript,
                                      lib::ContentRect{0, 0, 400, 300});
  }
};

TEST_F(ContentStart, FirstPageWaitsUntilTheInterfaceHasLoaded) {
  auto content = add_content();
  EXPECT_TRUE(content->first_page_waiting());
  EXPECT_EQ(webkit_web_view_get_uri(content->view()), nullptr);

  let_go();
  ASSERT_TRUE(wait_loaded(rig.host->main_view(), site.origin() + "/slow.html"));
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
