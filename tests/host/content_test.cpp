// The content web view's geometry, its commands and the drag icon, against a
// recording stand-in of the view (no display needed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "api/api_client.hpp"
#include "lib/app_state.hpp"
#include "lib/content_commands.hpp"
#include "lib/content_placement.hpp"
#include "lib/content_view.hpp"
#include "lib/dispatcher.hpp"
#include "platform/credentials/store.hpp"

namespace fennick::lib {
namespace {

// Drives the content commands with a recording view, so that geometry, visibility and URL rules
// can be checked as plain values. A command takes the shared AppState, joins the path to the API
// client's site base, calls the view, and leaves margins and visibility in the state; a resize
// then works from those stored margins. The tests change the view's scale, size or failure flag
// first, run the command, then read both the view's record and the state. The drag icon tests use
// real files in a temporary folder, and the last test goes through the dispatcher.
class FakeView : public ContentView {
 public:
  std::expected<void, std::string> navigate(const std::string& url) override {
    if (fail_navigation) return std::unexpected(std::string("view gone"));
    // Only a successful navigation is recorded, so an empty list proves that no page was opened.
    urls.push_back(url);
    return {};
  }
  void set_bounds(const ContentRect& b) override { bounds = b; }
  std::optional<double> scale_factor() const override { return scale; }
  std::optional<PhysicalSize> client_size() const override { return client; }
  std::expected<std::vector<SiteCookie>, std::string> cookies(const std::string&) override { return {}; }
  void clear_browsing_data() override {}

  std::vector<std::string> urls;
  // Stays empty until set_bounds is called, which tells "never placed" apart from "placed with an
  // empty rectangle".
  std::optional<ContentRect> bounds;
  std::optional<double> scale = 1.0;
  std::optional<PhysicalSize> client = PhysicalSize{1280, 840};
  bool fail_navigation = false;
};

// The inset is left, top, bottom in logical pixels. The client size is in physical pixels and is
// divided by the scale before the margins come off.
struct BoundsCase {
  ContentInset inset;
  std::optional<double> scale;
  PhysicalSize client;
  ContentRect expected;
};

TEST(ContentPlacement, BoundsFollowMarginsScaleAndWindow) {
  // First row: 1600 x 1000 at 1.25 is 1280 x 800, and 48 off the top leaves a height of 752. A
  // left margin of -20 counts as 0, margins larger than the window give a size of 0 and not a
  // negative one, and a missing scale counts as 1.0.
  const BoundsCase cases[] = {
      {{0, 48, 0}, 1.25, {1600, 1000}, {0, 48, 1280, 752}},
      {{0, 48, 0}, 1.25, {1500, 900}, {0, 48, 1200, 672}},
      {{-20, 30, 0}, 1.0, {1000, 700}, {0, 30, 1000, 670}},
      {{5000, 0, 0}, 1.0, {1000, 700}, {5000, 0, 0, 700}},
      {{0, 0, 76}, 1.0, {1000, 700}, {0, 0, 1000, 624}},
      {{0, 0, 76}, 1.5, {1920, 1260}, {0, 0, 1280, 764}},
      {{0, 0, 76}, std::nullopt, {1000, 700}, {0, 0, 1000, 624}},
      {{0, 800, 0}, 1.0, {1000, 700}, {0, 800, 1000, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_bounds(c.inset, c.scale, c.client), c.expected)
        << c.inset.left << "," << c.inset.top << "," << c.inset.bottom;
  }
}

// A client that is never asked to send: the commands read its site base.
std::shared_ptr<api::ApiClient> client_of_site(std::string site_base) {
  api::ApiOptions options;
  options.base_url = "http://127.0.0.1:9";
  // The one value that differs between callers; content_navigate puts it in front of the path.
  options.site_base = std::move(site_base);
  options.credentials = std::make_shared<credentials::MemoryStore>();
  return *api::ApiClient::create(std::move(options));
}

struct Fixture : ::testing::Test {
  // The state and the test hold the same view, so a change made through `view` is what the next
  // command sees. Each test gets its own fixture, hence a fresh state.
  Fixture() {
    state.content = view;
    state.api = client_of_site(std::string(api::SITE_BASE));
  }
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  AppState state;
};

using ContentCommands = Fixture;

TEST_F(ContentCommands, NavigateShowsThePageBelowTheBarAndFollowsResizes) {
  view->scale = 1.25;
  view->client = PhysicalSize{1600, 1000};
  ASSERT_TRUE(content_navigate("/login", 0.0, 48.0, state));
  EXPECT_EQ(view->urls, std::vector<std::string>{"https://fennick.app/login"});
  EXPECT_TRUE(state.content_visible);
  EXPECT_EQ(view->bounds, (ContentRect{0, 48, 1280, 752}));

  // No margins are passed on a resize: the stored top of 48 is used again, and 900 / 1.25 - 48
  // gives 672.
  view->client = PhysicalSize{1500, 900};
  on_main_window_resize(state);
  EXPECT_EQ(view->bounds, (ContentRect{0, 48, 1200, 672}));

  // Hiding is done by giving the view an empty rectangle; the flag is what makes later resizes
  // skip it.
  ASSERT_TRUE(content_hide(state));
  EXPECT_FALSE(state.content_visible);
  EXPECT_EQ(view->bounds, ContentRect{});
  view->client = PhysicalSize{1400, 800};
  on_main_window_resize(state);
  EXPECT_EQ(view->bounds, ContentRect{}) << "a hidden view ignores resizes";
  ASSERT_TRUE(content_hide(state)) << "hiding twice is harmless";
  EXPECT_EQ(state.inset.top, 48) << "margins are kept while hidden";
}

TEST_F(ContentCommands, ShowKeepsRoomForTheGoogleBar) {
  // With this variable set, 76 logical pixels stay free at the bottom: 700 - 76 = 624. The
  // environment belongs to the whole process, so the variable is removed again at the end for the
  // tests that expect no bottom margin.
  setenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID", "id.apps.example", 1);
  view->client = PhysicalSize{1000, 700};
  ASSERT_TRUE(content_show(std::nullopt, std::nullopt, state));
  EXPECT_EQ(view->bounds, (ContentRect{0, 0, 1000, 624}));
  ASSERT_TRUE(content_show(-20.0, 30.0, state));
  // The margin is stored as given; the negative value is raised to 0 only when the bounds are
  // computed. The height is 700 - 30 - 76 = 594.
  EXPECT_EQ(state.inset.left, -20);
  EXPECT_EQ(view->bounds, (ContentRect{0, 30, 1000, 594}));
  unsetenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID");
}

// Without a client size there is nothing to compute bounds from, so set_bounds is skipped, yet the
// command succeeds and the view counts as visible. A later resize can then place it.
TEST_F(ContentCommands, UnreadableWindowSizeLeavesTheBoundsAlone) {
  view->client = std::nullopt;
  ASSERT_TRUE(content_navigate("/account", std::nullopt, std::nullopt, state));
  EXPECT_FALSE(view->bounds.has_value());
  EXPECT_TRUE(state.content_visible);
}

TEST_F(ContentCommands, HostilePathsNeverLeaveTheSite) {
  // The base ends without a slash, so plain joining could change the host or port: "@evil.example"
  // would turn fennick.app into user information, ".evil.example" would extend the host name, and
  // ":8443/login" would pick another port. URL parsers for the web read a backslash like a slash,
  // so "/\" is refused together with "//".
  const char* paths[] = {"@evil.example",     "//evil.example/login", ".evil.example",
                         "evil",              ":99999",               "",
                         "/\\evil.example",   ":8443/login",          "@evil.example:443/x"};
  for (const char* path : paths) {
    auto result = content_navigate(path, 0.0, 0.0, state);
    ASSERT_FALSE(result) << path;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason after the colon is left open.
    EXPECT_EQ(result.error().rfind(std::string("bad url https://fennick.app") + path + ": ", 0), 0u)
        << result.error();
  }
  EXPECT_TRUE(view->urls.empty());
  EXPECT_FALSE(state.content_visible);
  EXPECT_FALSE(view->bounds.has_value());
}

TEST_F(ContentCommands, NavigateFollowsTheClientsSiteBase) {
  state.api = client_of_site("http://127.0.0.1:5/site");
  ASSERT_TRUE(content_navigate("/login", 0.0, 48.0, state));
  EXPECT_EQ(view->urls, std::vector<std::string>{"http://127.0.0.1:5/site/login"});
  // Here the base already has a path, so the "@" would not change the host, but a path without a
  // leading slash is refused all the same.
  auto hostile = content_navigate("@evil.example", 0.0, 0.0, state);
  ASSERT_FALSE(hostile);
  EXPECT_TRUE(hostile.error().starts_with("bad url http://127.0.0.1:5/site@evil.example: ")) << hostile.error();
}

TEST_F(ContentCommands, SitePathsKeepTheirQueryAndFragment) {
  EXPECT_EQ(site_page_url("https://fennick.app", "/login?next=/account#top"),
            "https://fennick.app/login?next=/account#top");
  // After the first slash an "@" is an ordinary path character and must be let through.
  EXPECT_EQ(site_page_url("https://fennick.app", "/@user"), "https://fennick.app/@user");
  EXPECT_EQ(site_page_url("https://fennick.app:8443", "/x"), "https://fennick.app:8443/x");
}

TEST_F(ContentCommands, FailedNavigationChangesNothing) {
  view->fail_navigation = true;
  auto result = content_navigate("/login", 0.0, 48.0, state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "navigate failed: view gone");
  EXPECT_FALSE(state.content_visible);
  // The margins passed with a failed navigation must not stay behind, or a later show or resize
  // would have a wrong starting point.
  EXPECT_EQ(state.inset.top, 0);
}

// Supplies only a data folder; events are dropped because the icon code is judged by its file and
// its result.
class DataDirHandle : public AppHandleImpl {
 public:
  explicit DataDirHandle(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void emit(std::string_view, const nlohmann::json&) override {}
  std::filesystem::path app_data_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

struct DragIcon : ::testing::Test {
  // Process number and test name keep parallel runs apart. The folder is only named here, not
  // created.
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("fennick-drag-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override {
    // This overload throws when the path does not exist, so each test has to leave `root` in
    // place, made by itself or by the code it calls. Owner rights come back first so that the
    // removal can enter and empty the folder.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(root);
  }
  std::string read(const std::filesystem::path& p) {
    // Binary mode keeps the PNG bytes unchanged; a file that cannot be opened reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(DragIcon, FirstCallWritesTheBuiltInPicture) {
  // Neither folder level exists yet, so the call has to create the missing parents too.
  auto dir = root / "data" / "com.fennickapp.desktop";
  auto path = drag_preview_icon(std::make_shared<DataDirHandle>(dir));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (dir / "drag-preview.png").string());
  std::string png = read(*path);
  // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the offsets read below are
  // in range. Width starts at 16, after the signature, the chunk length and the chunk type.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: 128 x 128, 8 bits, colour type 6 (RGBA).
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
}

TEST_F(DragIcon, WhateverIsThereAlreadyIsKept) {
  std::filesystem::create_directories(root);
  { std::ofstream(root / "drag-preview.png") << "mine"; }
  ASSERT_TRUE(ensure_drag_preview(root));
  EXPECT_EQ(read(root / "drag-preview.png"), "mine");

  // Only the presence of the name counts, not its kind: even a folder called drag-preview.png is
  // returned as the path and left alone.
  auto other = root / "other";
  std::filesystem::create_directories(other / "drag-preview.png");
  auto path = ensure_drag_preview(other);
  ASSERT_TRUE(path);
  EXPECT_TRUE(std::filesystem::is_directory(*path));
}

TEST_F(DragIcon, UnwritableFolderGivesTheSystemsText) {
  std::filesystem::create_directories(root);
  { std::ofstream(root / "file") << "x"; }
  // A regular file used as a parent folder fails for every user, whereas removed write permission
  // would not stop root.
  auto path = ensure_drag_preview(root / "file" / "data");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("Not a directory"), std::string::npos) << path.error();
}

TEST(ContentTable, RowsAnswerThroughTheDispatcher) {
  Dispatcher dispatcher(content_commands());
  std::optional<Answer> answer;
  // True means that the command was accepted, not that it succeeded; success or error arrives
  // through the callback. The callback writes to a local by reference, which works because it runs
  // before invoke_handler returns.
  ASSERT_TRUE(dispatcher.invoke_handler(
      Invocation{"drag_preview_icon", Json::object(), "main", [&](Answer a) { answer = std::move(a); }}));
  ASSERT_TRUE(answer.has_value()) << "the drag icon is answered on the spot";
  EXPECT_FALSE(*answer);  // no application handle yet
  EXPECT_EQ(answer->error(), "unknown path");
}

}  // namespace
}  // namespace fennick::lib
