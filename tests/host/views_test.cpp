// Window `main` and the content web view as the user sees them: the policy of
// the interface's pages, the site view's script and placement, the window's
// size limits and its geometry across runs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "lib/app_state.hpp"
#include "lib/content_commands.hpp"
#include "shell/content_cookies.hpp"
#include "shell/host_adapters.hpp"
#include "lib/content_placement.hpp"
#include "shell/setup_app.hpp"

namespace fennick::host::testing {
namespace {

// Reads the allocation afresh on each call, so a check polled by pump_until sees the size of that
// moment and a failure message prints the last one.
GtkAllocation allocation_of(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return a;
}

// Overlay children sit in windows of their own, so the place is read relative
// to the overlay rather than from the allocation.
bool sized(GtkWidget* widget, int x, int y, int w, int h) {
  auto a = allocation_of(widget);
  // GTK stores nothing in px and py when the widgets are not realized, so they start at -1, which
  // can match no expected place of 0 or more.
  int px = -1, py = -1;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_parent(widget), 0, 0, &px, &py);
  // Child visibility is checked besides the size because a child that has been hidden can keep the
  // allocation it had before.
  return gtk_widget_get_child_visible(widget) && px == x && py == y && a.width == w && a.height == h;
}

TEST(MainWindow, FollowsItsConfiguration) {
  HostRig rig;
  auto* window = rig.host->window();
  EXPECT_STREQ(gtk_window_get_title(window), "Fennick");
  // The size arrives through the main loop, so it is polled while events are pumped rather than
  // read once after construction.
  ASSERT_TRUE(pump_until([&] {
    int w, h;
    gtk_window_get_size(window, &w, &h);
    return w == 1280 && h == 840;
  }));
  // Wrapped in json so that the text is compared and not two char pointers.
  EXPECT_EQ(json(webkit_web_view_get_uri(rig.host->main_view())), "app://localhost/index.html");

  gtk_window_resize(window, 500, 400);
  // The predicate is never true, so the loop runs for the full 300 ms. Waiting for a size of at
  // least 960x640 would end at once, since the window still has its 1280x840 before the resize is
  // handled.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  int w, h;
  gtk_window_get_size(window, &w, &h);
  EXPECT_GE(w, 960);
  EXPECT_GE(h, 640);
  EXPECT_EQ(run_js(rig.host->main_view(), "return typeof window.__FENNICK_DESKTOP__;"), "undefined");
}

TEST(MainWindow, PolicyRefusesInlineScriptEvalAndPlainHttpImages) {
  HostRig rig;
  // A second server gives the page a plain-http image from outside its own scheme.
  PageServer other;
  auto* view = rig.host->main_view();
  webkit_web_view_load_uri(view, "app://localhost/csp.html");
  ASSERT_TRUE(wait_loaded(view, "app://localhost/csp.html"));
  // The first two results are compared with true, so a variable that was never set reads as false.
  // evalRan and functionRan are passed on as they are, so the page itself must have set them to
  // false. A naturalWidth of 32 shows that its own image did load; a blocked one would give 0.
  json seen = run_js(view,
                     "return {inline: window.inlineRan === true, external: window.externalRan === true,"
                     " eval: window.evalRan, fn: window.functionRan,"
                     " own: document.getElementById('own').naturalWidth};");
  EXPECT_EQ(seen, (json{{"inline", false}, {"external", true}, {"eval", false}, {"fn", false}, {"own", 32}}));

  json image = run_js(view, "return await new Promise(done => { const img = new Image();"
                            " img.onload = () => done('loaded'); img.onerror = () => done('refused');"
                            " img.src = " + json(other.origin() + "/pixel.png").dump() + "; });");
  EXPECT_EQ(image, "refused");
  // An error event also follows a failed download. Zero hits show that the image was refused
  // before any request left.
  EXPECT_EQ(other.hits("/pixel.png"), 0);
}

struct ContentRig : ::testing::Test {
  // Stays the first member: link's initializer dereferences rig.host, and members are initialized
  // in the order of their declaration.
  HostRig rig;
  PageServer site;
  std::shared_ptr<ContentWebView> content;
  std::shared_ptr<lib::AppState> state = std::make_shared<lib::AppState>();
  std::shared_ptr<lib::WindowLink> link = std::make_shared<lib::WindowLink>(*rig.host);

  void SetUp() override {
    // The view starts over the whole 1280x840 window. It goes into the state before the resize
    // hook is set, so that a resize finds a view to place; the wait then gives each test a loaded
    // page to run script in.
    content = rig.host->add_content_view(site.origin() + "/content.html", lib::kContentInitScript,
                                         lib::ContentRect{0, 0, 1280, 840});
    state->content = lib::shell_content_view(link, content);
    rig.host->on_resize([this] { lib::on_main_window_resize(*state); });
    ASSERT_TRUE(wait_loaded(content->view(), site.origin()));
  }
};

TEST_F(ContentRig, SeesTheDesktopFlagInItsTopFrameOnlyAndHasNoBridge) {
  // The page and its frame noted at load what they saw. The frame's note is read through
  // contentWindow, which works only because both share an origin.
  json seen = run_js(content->view(),
                     "return {top: window.sawDesktop, bridge: window.hasBridge,"
                     " frame: document.getElementById('frame').contentWindow.sawDesktop};");
  EXPECT_EQ(seen, (json{{"top", true}, {"bridge", false}, {"frame", false}}));
  EXPECT_EQ(run_js(content->view(), "return typeof window.__FENNICK_MEDIA_BASE__;"), "undefined");
}

TEST_F(ContentRig, KeepsItsOwnCookiesForTheBackEndClient) {
  run_js(content->view(), "document.cookie = 'fennick.session=abc; path=/'; return 1;");
  std::expected<std::vector<ViewCookie>, std::string> cookies;
  bool done = false;
  // The cookies are asked for on another thread while this one pumps the main loop that has to
  // answer. A plain join here would stop that loop and wait forever.
  std::thread reader([&] {
    cookies = content->cookies(site.origin() + "/");
    done = true;
  });
  pump_until([&] { return done; });
  reader.join();
  ASSERT_TRUE(cookies) << cookies.error();
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "fennick.session");
  EXPECT_EQ((*cookies)[0].value, "abc");
  EXPECT_FALSE(content->cookies(site.origin())) << "never answered on the UI thread";

  // The same cookie is now read through the source made from the shared state, again off the UI
  // thread with the loop pumped.
  auto source = lib::cookie_source(state->content);
  std::optional<std::vector<api::SiteCookie>> through;
  done = false;
  std::thread client([&] {
    through = source->cookies_for(site.origin() + "/");
    done = true;
  });
  pump_until([&] { return done; });
  client.join();
  ASSERT_TRUE(through && through->size() == 1);
  EXPECT_EQ((*through)[0].value, "abc");
}

TEST_F(ContentRig, LaysItselfBelowTheBarFollowsResizesAndCollapses) {
  auto* widget = GTK_WIDGET(content->view());
  ASSERT_TRUE(lib::content_show(0.0, 48.0, *state));
  // The height is what the bar and the bottom inset leave: with an inset of 0, 840 - 48 = 792. The
  // inset is read anew at each poll.
  ASSERT_TRUE(pump_until([&] { return sized(widget, 0, 48, 1280, 840 - 48 - (state->inset.bottom)); }))
      << allocation_of(widget).x << "," << allocation_of(widget).y << " " << allocation_of(widget).width << "x" << allocation_of(widget).height << " visible " << gtk_widget_get_child_visible(widget);

  gtk_window_resize(rig.host->window(), 1400, 900);
  ASSERT_TRUE(pump_until([&] { return sized(widget, 0, 48, 1400, 900 - 48 - state->inset.bottom); }))
      << allocation_of(widget).x << "," << allocation_of(widget).y << " " << allocation_of(widget).width << "x" << allocation_of(widget).height << " visible " << gtk_widget_get_child_visible(widget);

  ASSERT_TRUE(lib::content_hide(*state));
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_child_visible(widget); }));
  // A resize runs the same hook that placed the view before; it must not bring a hidden view back.
  // As nothing is expected to change, the loop is simply pumped for 200 ms.
  gtk_window_resize(rig.host->window(), 1300, 860);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(gtk_widget_get_child_visible(widget));
}

TEST(WindowState, GeometrySurvivesARestart) {
  TempDir data;
  {
    // The first host lives in a scope of its own, so it is gone before its file is read and before
    // a second host opens the same directory.
    HostRig first(nullptr, data.path());
    auto* window = first.host->window();
    gtk_window_move(window, 40, 30);
    gtk_window_resize(window, 1100, 720);
    // Quitting before the new size has arrived could save the old one.
    ASSERT_TRUE(pump_until([&] {
      int w, h;
      gtk_window_get_size(window, &w, &h);
      return w == 1100 && h == 720;
    }));
    first.host->quit();
  }
  auto saved = load_window_state(data.path() / ".window-state.json", "main");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, 1100);
  EXPECT_EQ(saved->height, 720);
  EXPECT_FALSE(saved->maximized);

  HostRig second(nullptr, data.path());
  // The position is compared with the saved one and not with 40, 30, because a window manager is
  // free to place the window elsewhere.
  ASSERT_TRUE(pump_until([&] {
    int w, h, x, y;
    gtk_window_get_size(second.host->window(), &w, &h);
    gtk_window_get_position(second.host->window(), &x, &y);
    return w == 1100 && h == 720 && x == saved->x && y == saved->y;
  }));
}

TEST(WindowState, UnreadableFilesAreIgnored) {
  TempDir dir;
  auto file = dir.path() / ".window-state.json";
  // In turn: no JSON, JSON of the wrong root type, a field of the wrong type, and proper numbers
  // with a width of 0.
  for (const char* text : {"not json", "[]", R"({"main": {"width": "wide"}})", R"({"main": {"width": 0, "height": 5, "x": 0, "y": 0}})"}) {
    { std::ofstream(file) << text; }
    // The stream above is a temporary, closed at the end of its statement, so the text is on disk
    // before it is loaded.
    EXPECT_FALSE(load_window_state(file, "main")) << text;
  }
  // Saving over the last unreadable text has to work, and saving `main` afterwards must keep the
  // entry of `other`.
  ASSERT_TRUE(save_window_state(file, "other", {1, 2, 300, 400, true}));
  ASSERT_TRUE(save_window_state(file, "main", {5, 6, 1000, 700, false}));
  EXPECT_EQ(load_window_state(file, "other"), (WindowGeometry{1, 2, 300, 400, true}));
  EXPECT_EQ(load_window_state(file, "main"), (WindowGeometry{5, 6, 1000, 700, false}));
}

}  // namespace
}  // namespace fennick::host::testing
