// An event's Guests tab and Design tab in the real window against the stand-in's demo world:
// a guest invited by e-mail is listed and removed again, and a palette chosen in the design
// editor is the theme the stand-in keeps.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "e2e/demo_flow.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

constexpr const char* kGuest = "new.guest@guests.test";

void open_event(Driver& driver, const std::string& name) {
  open_sidebar(driver, "Events");
  std::string card;
  ASSERT_TRUE(eventually([&] {
    card = driver.find_xpath("//button[contains(@class,'evc')][.//*[normalize-space()='" + name + "']]");
    return !card.empty();
  }));
  driver.click(card);
  ASSERT_TRUE(driver.shows(".ed-name", name)) << driver.text_of("#root");
}

void open_tab(Driver& driver, const std::string& label) {
  std::string tab;
  ASSERT_TRUE(eventually([&] {
    tab = driver.find_xpath("//button[@role='tab'][normalize-space()='" + label + "']");
    return !tab.empty();
  })) << driver.text_of("#root");
  driver.click(tab);
}

json guest_names(Driver& driver) {
  return driver.script("done([...document.querySelectorAll('.people-name')].map(e => e.textContent));");
}

// The e-mail addresses of the event's participants as the stand-in holds them.
json participants_at(standin::Server& service, const std::string& event_id) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  json emails = json::array();
  for (const auto& m : state.events.at(event_id).participants) emails.push_back(m.email.value_or(""));
  return emails;
}

// The event's stored gallery theme, an empty object while it has none.
json theme_at(standin::Server& service, const std::string& event_id) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  json theme = state.events.at(event_id).info.value("gallery_theme", json());
  return theme.is_object() ? theme : json::object();
}

TEST_F(SharedProgram, InvitesAndRemovesAGuestAndSavesTheGalleryPalette) {
  standin::install_demo(service);
  const std::string wedding = event_named(service, "Harbour Wedding");
  ASSERT_FALSE(wedding.empty());
  sign_in_as_demo(driver);
  open_event(driver, "Harbour Wedding");

  open_tab(driver, "Guests");
  ASSERT_TRUE(eventually([&] { return guest_names(driver) == json{"anna@guests.test", "ben@guests.test"}; }))
      << guest_names(driver).dump();
  driver.type(driver.find("input[placeholder='Email or phone number']"), std::string(kGuest) + kSubmitKey);
  ASSERT_TRUE(eventually([&] { return guest_names(driver).size() == 3; })) << driver.text_of("#root");
  EXPECT_EQ(guest_names(driver)[2], kGuest);
  EXPECT_EQ(participants_at(service, wedding), (json{"anna@guests.test", "ben@guests.test", kGuest}));

  driver.click(driver.find("button[aria-label='Remove " + std::string(kGuest) + "']"));
  ASSERT_TRUE(eventually([&] { return guest_names(driver).size() == 2; })) << guest_names(driver).dump();
  EXPECT_EQ(participants_at(service, wedding), (json{"anna@guests.test", "ben@guests.test"}));

  open_tab(driver, "Design");
  ASSERT_TRUE(driver.shows(".gdesign-caption", "Light · Sans · Vertical grid")) << driver.text_of("#root");
  driver.click(driver.find_xpath("//button[contains(@class,'gdesign-palette')][normalize-space()='Forest']"));
  ASSERT_TRUE(driver.shows(".gdesign-caption", "Forest · Sans · Vertical grid"));
  driver.click(driver.find_xpath("//button[normalize-space()='Save design']"));
  ASSERT_TRUE(eventually([&] { return theme_at(service, wedding).value("palette", "") == "forest"; }))
      << theme_at(service, wedding).dump();
  // The screen reloads the event, whose stored theme now matches what is shown.
  EXPECT_TRUE(driver.shows(".gdesign-actions .btn-accent", "Saved"));
  EXPECT_EQ(theme_at(service, wedding).value("coverLayout", ""), "center");
}

}  // namespace
