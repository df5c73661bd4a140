// The events in the real window against the stand-in's demo world: the list
// shows the demo events, an event made through the form comes out on top, and
// an event's media grid shows the media the stand-in holds for it, pictures
// loaded over the stand-in's loopback http.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_flow.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

// The card names in the order the Events screen shows them.
json card_names(Driver& driver) {
  return driver.script("done([...document.querySelectorAll('.evc-name')].map(e => e.textContent));");
}

// Tiles in the grid, and how many of their pictures have loaded.
json tiles(Driver& driver) {
  return driver.script(
      "const imgs = [...document.querySelectorAll('.mtile-img')];"
      "done({tiles: document.querySelectorAll('.mtile').length,"
      "      loaded: imgs.filter(i => i.complete && i.naturalWidth > 0).length});");
}

std::size_t media_of(standin::Server& service, const std::string& event_id) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  return state.events.at(event_id).media.size();
}

TEST_F(SharedProgram, ListsTheStandinsEventsCreatesOneOnTopAndShowsAnEventsMedia) {
  standin::install_demo(service);
  sign_in_as_demo(driver);

  open_sidebar(driver, "Events");
  ASSERT_TRUE(eventually([&] { return card_names(driver).size() == 3; })) << card_names(driver).dump();
  EXPECT_EQ(card_names(driver), (json{"Studio Portraits", "Spring Marathon", "Harbour Wedding"}));
  EXPECT_EQ(driver.text_of(".page-sub"), "3 events — open one to view its gallery, people, and insights.");

  driver.click(driver.find_xpath("//main//button[normalize-space()='Create event']"));
  std::string name = driver.find("input[placeholder^='e.g.']");
  ASSERT_FALSE(name.empty());
  driver.type(name, std::string("Dockside Gala") + kSubmitKey);
  ASSERT_TRUE(driver.shows(".ed-name", "Dockside Gala")) << driver.text_of("#root");

  open_sidebar(driver, "Events");
  ASSERT_TRUE(eventually([&] { return card_names(driver).size() == 4; }));
  EXPECT_EQ(card_names(driver)[0], "Dockside Gala");

  // The demo wedding: its photos and its video, every thumbnail shown.
  const std::string wedding_id = event_named(service, "Harbour Wedding");
  const std::size_t held = media_of(service, wedding_id);
  ASSERT_GT(held, 0u);
  driver.click(driver.find_xpath("//button[contains(@class,'evc')][.//*[normalize-space()='Harbour Wedding']]"));
  ASSERT_TRUE(driver.shows(".ed-name", "Harbour Wedding"));
  EXPECT_TRUE(eventually([&] {
    json seen = tiles(driver);
    return seen["tiles"] == held && seen["loaded"] == held;
  })) << tiles(driver).dump();
}

}  // namespace
