// Steps the window flows share on the stand-in's demo world: signing in as
// the demo photographer, the sidebar, finding a demo event by its name, and
// the grid, buttons and toasts of a screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/webdriver.hpp"
#include "standin/demo.hpp"
#include "standin/events_state.hpp"

namespace fennick::e2e {

// Fills the sign-in form's e-mail way in and sends it; the sign-in screen is showing.
inline void sign_in_by_email(Driver& driver, const std::string& email, const std::string& password) {
  // The form switches to e-mail once the page has taken the click.
  ASSERT_TRUE(eventually([&] {
    driver.click(driver.find_xpath("//button[normalize-space()='Email']"));
    return !driver.find("input[type=email]").empty();
  })) << driver.text_of("#root");
  driver.type(driver.find("input[type=email]"), email);
  driver.type(driver.find("input[autocomplete=current-password]"), password + kSubmitKey);
}

inline void sign_in_as_demo(Driver& driver) {
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
  ASSERT_NO_FATAL_FAILURE(sign_in_by_email(driver, std::string(standin::kDemoPhotographer.email),
                                           std::string(standin::kDemoPhotographer.password)));
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
}

inline void open_sidebar(Driver& driver, const std::string& label) {
  driver.click(driver.find_xpath("//nav//button[normalize-space()='" + label + "']"));
  ASSERT_TRUE(driver.shows(".tb-crumbs", label));
}

// Clicks the sidebar's Upload until the screen shows: a click that lands while the
// shell is still settling after sign-in is lost. The tab is found by its label, as
// it also counts the uploads running.
inline void open_upload(Driver& driver) {
  ASSERT_TRUE(click_until([&] { driver.click(driver.find_xpath("//nav//button[span[normalize-space()='Upload']]")); },
                          [&] { return driver.text_of(".page-title") == "Upload"; }))
      << driver.text_of("#root");
}

// The event the Upload screen puts files into.
inline std::string target_event(Driver& driver) {
  return driver.script("done(document.querySelector('select[aria-label=\"Target event\"]').value);").get<std::string>();
}

// The id of the stand-in's event of that name, empty when there is none.
inline std::string event_named(standin::Server& service, const std::string& name) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  for (const auto& [id, event] : state.events) {
    if (event.info.value("name", "") == name) return id;
  }
  return "";
}

// Every toast the page has shown so far, in order: under a driver the page keeps
// them all, as a toast leaves the screen after seconds and a loaded machine may
// look only later.
inline json toasts(Driver& driver) { return driver.script("done(window.__fennickToasts ?? []);"); }

// Waits for a toast that `matches` and takes it from the record with those before it:
// a flow that expects the same text twice waits for the second.
template <class Match>
bool toast_matching(Driver& driver, Match matches) {
  return eventually([&] {
    json shown = toasts(driver);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!shown[i].is_string() || !matches(shown[i].get<std::string>())) continue;
      driver.script("window.__fennickToasts.splice(0, " + std::to_string(i + 1) + "); done(true);");
      return true;
    }
    return false;
  });
}

inline bool toast_shown(Driver& driver, const std::string& text) {
  return toast_matching(driver, [&](const std::string& shown) { return shown == text; });
}

inline bool toast_starting(Driver& driver, const std::string& start) {
  return toast_matching(driver, [&](const std::string& shown) { return shown.starts_with(start); });
}

inline void click_button(Driver& driver, const std::string& scope, const std::string& label) {
  driver.click(driver.find_xpath(scope + "//button[normalize-space()='" + label + "']"));
}

// Selects the tiles at these places in the grid with their check buttons, all
// in one task as a script would, then waits until the selection is painted.
inline void select_tiles(Driver& driver, const json& indexes) {
  driver.script("for (const i of " + indexes.dump() +
                ") document.querySelector(`.mtile[data-index=\"${i}\"] .mtile-check`).click();"
                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
}

inline std::size_t tile_count(Driver& driver) {
  return driver.script("done(document.querySelectorAll('.mtile').length);").get<std::size_t>();
}

}  // namespace fennick::e2e
