// The real program driven through WebKitWebDriver under Xvfb: window `main`
// on app://localhost, a command through the bridge, the window's limits and
// its geometry across a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/webdriver.hpp"
#include "shell/sanitizer_defaults.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/demo.hpp"
#include "standin/signin_routes.hpp"
#include "standin/site_pages.hpp"

namespace {

using namespace fennick::e2e;

TEST_F(SharedProgram, OpensWindowMainOnTheAppOriginAndAnswersThroughTheBridge) {
  EXPECT_EQ(driver.get("/url"), "app://localhost/index.html");
  EXPECT_EQ(driver.get("/title"), "Fennick");

  json rect = driver.get("/window/rect");
  EXPECT_EQ(rect["width"], 1280);
  EXPECT_EQ(rect["height"], 840);
  rect = driver.post("/window/rect", {{"width", 700}, {"height", 500}});
  EXPECT_GE(rect["width"].get<int>(), 960) << rect.dump();
  EXPECT_GE(rect["height"].get<int>(), 640) << rect.dump();

  json icon = driver.invoke("drag_preview_icon", json::object());
  EXPECT_EQ(icon, (json{{"ok", true}, {"value", (data() / "drag-preview.png").string()}}));
  EXPECT_TRUE(fs::exists(data() / "drag-preview.png"));

  json refused = driver.invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "Not allowed to open url file:///etc/passwd"}}));
  json hostile = driver.invoke("content_navigate", {{"path", "@evil.example"}});
  EXPECT_EQ(hostile["ok"], false);
  EXPECT_EQ(hostile["error"].get<std::string>().rfind("bad url " + site() + "@evil.example: ", 0), 0u)
      << hostile.dump();
  EXPECT_EQ(driver.invoke("content_navigate", {{"path", "/login"}, {"left", 0}, {"top", 48}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.script("done(typeof window.__FENNICK_DESKTOP__);"), "undefined");
}

TEST_F(Program, KeepsItsGeometryAcrossARestart) {
  {
    Driver driver(home, bases());
    ASSERT_TRUE(driver.start_session());
    json rect = driver.post("/window/rect", {{"x", 40}, {"y", 30}, {"width", 1100}, {"height", 720}});
    ASSERT_EQ(rect["width"], 1100) << rect.dump();
    driver.end_session();
    ASSERT_TRUE(eventually([&] { return fs::exists(data() / ".window-state.json"); }));
  }
  // The first program has ended once the data folder is free again: the
  // state file is written at close, before the program is gone, and a second
  // copy started meanwhile ends at once as a second instance.
  ASSERT_TRUE(data_folder_released());
  std::ifstream in(data() / ".window-state.json");
  json saved = json::parse(in, nullptr, false);
  EXPECT_EQ(saved["main"]["width"], 1100) << saved.dump();
  EXPECT_EQ(saved["main"]["height"], 720);

  Driver again(home, bases());
  ASSERT_TRUE(again.start_session());
  json rect = again.get("/window/rect");
  EXPECT_EQ(rect["width"], 1100) << rect.dump();
  EXPECT_EQ(rect["height"], 720);
  EXPECT_EQ(rect["x"], saved["main"]["x"]);
  EXPECT_EQ(rect["y"], saved["main"]["y"]);
}

// The assembled program against the stand-in: a sign-in, an authorised call
// through the back-end client the setup hook built, and a sign-out.
TEST_F(SharedProgram, SignsInCallsTheServiceAndSignsOutAgainstTheStandin) {
  service.state<fennick::standin::SigninState>().add_account(
      "kim@example.com", "pw-1", fennick::standin::AuthUser{"42", "photographer"});

  EXPECT_EQ(driver.invoke("session_info", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("login_email", {{"email", "kim@example.com"}, {"password", "pw-1"}}),
            (json{{"ok", true}, {"value", {{"role", "photographer"}, {"user_id", "42"}}}}));
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"], "42");

  json created = driver.invoke("create_event", {{"payload", {{"name", "Wedding"}}}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  json events = driver.invoke("list_events", json::object());
  ASSERT_EQ(events["ok"], true) << events.dump();
  ASSERT_EQ(events["value"].size(), 1u) << events.dump();
  EXPECT_EQ(events["value"][0]["name"], "Wedding");

  EXPECT_EQ(driver.invoke("sign_out", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("session_info", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("list_events", json::object()),
            (json{{"ok", false}, {"error", "authentication expired"}}));
  EXPECT_TRUE(fs::exists(data() / "catalog.sqlite"));
}

// No session bus (so no keyring): the start does not wait for it, sign-in
// answers as usual and the session lives in memory for the run.
TEST_F(Program, SignsInWithoutAKeyring) {
  service.state<fennick::standin::SigninState>().add_account(
      "kim@example.com", "pw-1", fennick::standin::AuthUser{"42", "photographer"});

  auto env = bases();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/fennick-no-bus");
  Driver driver(home, env);
  ASSERT_TRUE(driver.start_session());
  EXPECT_EQ(driver.invoke("login_email", {{"email", "kim@example.com"}, {"password", "pw-1"}}),
            (json{{"ok", true}, {"value", {{"role", "photographer"}, {"user_id", "42"}}}}));
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"], "42");
  EXPECT_EQ(driver.invoke("sign_out", json::object()), (json{{"ok", true}, {"value", nullptr}}));
}

// What `make run` offers: the content view, once shown, starts on the
// stand-in's site (not the public one), the interface is handed the same site base, and the demo
// photographer signs in and finds the demo events. A program of its own, as
// what the content view loads before it is first shown is part of the check.
TEST_F(Program, StartsOnTheStandinsSiteAndTheDemoAccountSignsIn) {
  fennick::standin::install_demo(service);
  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session());
  const std::string site_path(fennick::standin::kSitePrefix);
  EXPECT_TRUE(service.requests_to("GET", site_path + "/account").empty())
      << "the hidden content view loads nothing until it is shown";
  EXPECT_EQ(driver.invoke("content_show", {{"left", 0}, {"top", 48}}), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", site_path + "/account").empty(); }))
      << "the content view's start page comes from the site base";
  EXPECT_EQ(driver.script("done(window.__FENNICK_SITE_BASE__);"), site());

  const auto& demo = fennick::standin::kDemoPhotographer;
  EXPECT_EQ(driver.invoke("login_email", {{"email", demo.email}, {"password", demo.password}}),
            (json{{"ok", true}, {"value", {{"role", demo.role}, {"user_id", demo.user_id}}}}));
  json events = driver.invoke("list_events", json::object());
  ASSERT_EQ(events["ok"], true) << events.dump();
  EXPECT_EQ(events["value"].size(), 3u) << events.dump();

  EXPECT_EQ(driver.invoke("content_navigate", {{"path", "/login"}, {"left", 0}, {"top", 48}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", site_path + "/login").empty(); }));
}

}  // namespace
