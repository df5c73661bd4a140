// The account screens in the real window against the stand-in's demo world: a
// plugin token is minted, shown once, listed without its secret and revoked;
// the Storage screen shows the library the stand-in holds and its plan; the
// activity feed pages as the user scrolls, and the plans list the packages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/demo_flow.hpp"
#include "e2e/webdriver.hpp"
#include "standin/account_routes.hpp"
#include "standin/demo.hpp"
#include "standin/events_state.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

// The stand-in's record of the token minted under `label`, if there is one.
std::optional<standin::PluginToken> token_labelled(standin::Server& service, const std::string& label) {
  auto& state = service.state<standin::AccountState>();
  std::lock_guard lock(state.mutex);
  for (const auto& t : state.plugin_tokens) {
    if (t.label == label) return t;
  }
  return std::nullopt;
}

// Whether `text` is anywhere in the page: its text, its markup or a field's value.
bool page_holds(Driver& driver, const std::string& text) {
  json found = driver.script(
      "const t = " + json(text).dump() + ";"
      "done(document.documentElement.outerHTML.includes(t) ||"
      "     [...document.querySelectorAll('input, textarea')].some(f => f.value.includes(t)));");
  return found != false;
}

struct Library {
  int photos = 0;
  int videos = 0;
  int events = 0;
};

// What the stand-in holds for the demo photographer.
Library library_of(standin::Server& service) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  Library library;
  for (const auto& [id, event] : state.events) {
    ++library.events;
    for (const auto& m : event.media) {
      if (m.deleted) continue;
      (m.media_type == "video" ? library.videos : library.photos)++;
    }
  }
  return library;
}

json stat_cards(Driver& driver) {
  return driver.script(
      "done([...document.querySelectorAll('.statcard')].map(c => [c.querySelector('.statcard-label').innerText,"
      " c.querySelector('.statcard-value').innerText, c.querySelector('.statcard-hint').innerText]));");
}

TEST_F(SharedProgram, MintsAPluginTokenShownOnceThenListedAndRevokedAndShowsTheStandinsStorage) {
  standin::install_demo(service);
  sign_in_as_demo(driver);

  open_sidebar(driver, "Lightroom");
  ASSERT_TRUE(driver.shows(".page-title", "Lightroom plugin"));
  ASSERT_TRUE(driver.shows(".emptystate-title", "No tokens yet")) << driver.text_of("#root");
  driver.click(driver.find_xpath("//div[contains(@class,'page-actions')]//button[normalize-space()='New token']"));
  std::string label = driver.find("input[placeholder='Studio iMac']");
  ASSERT_FALSE(label.empty());
  driver.type(label, std::string("  Studio iMac  ") + kSubmitKey);

  // The service got the label trimmed, and its secret is shown once.
  ASSERT_TRUE(eventually([&] { return token_labelled(service, "Studio iMac").has_value(); }));
  const std::string secret = token_labelled(service, "Studio iMac")->token;
  ASSERT_TRUE(driver.shows(".lr-secret-val", secret)) << driver.text_of("#root");
  EXPECT_EQ(driver.text_of(".modal-title"), "Copy your token now");
  ASSERT_TRUE(page_holds(driver, secret));  // the check below sees a secret that is there

  driver.click(driver.find_xpath("//div[@role='dialog']//button[normalize-space()='Done']"));
  ASSERT_TRUE(driver.shows(".lr-token-label", "Studio iMac"));
  EXPECT_TRUE(eventually([&] { return driver.text_of(".modal").empty(); }));
  EXPECT_FALSE(page_holds(driver, secret));
  EXPECT_TRUE(driver.text_of(".lr-token-meta").ends_with("· never used")) << driver.text_of(".lr-token-meta");

  driver.click(driver.find_xpath("//div[contains(@class,'lr-token')]//button[normalize-space()='Revoke']"));
  ASSERT_TRUE(driver.shows(".lr-token .chip", "Revoked"));
  EXPECT_TRUE(token_labelled(service, "Studio iMac")->revoked);
  EXPECT_FALSE(page_holds(driver, secret));

  open_sidebar(driver, "Storage");
  ASSERT_TRUE(driver.shows(".page-title", "Storage"));
  const Library held = library_of(service);
  ASSERT_GT(held.videos, 0);
  const std::string hint = std::to_string(held.photos) + " photos · " + std::to_string(held.videos) +
                           (held.videos == 1 ? " video" : " videos");
  // Bookings and reviews are 0: the demo profile has none.
  EXPECT_TRUE(eventually([&] {
    return stat_cards(driver) == json{{"Media", std::to_string(held.photos + held.videos), hint},
                                      {"Events", std::to_string(held.events), "Galleries created"},
                                      {"Bookings", "0", "Completed"},
                                      {"Reviews", "0", "From clients"}};
  })) << stat_cards(driver).dump();
  ASSERT_TRUE(driver.shows(".storage-meter .chip", "Starter")) << driver.text_of("#root");
  EXPECT_EQ(driver.text_of(".sm-figure"), "0 B of 50.0 GB used");
  EXPECT_EQ(driver.text_of(".sm-remain"), "50.0 GB left");
  EXPECT_EQ(driver.text_of(".sm-foot .muted"), "5 active events included");
}

TEST_F(SharedProgram, PagesTheStandinsActivityAsTheUserScrollsAndListsItsPlans) {
  standin::install_demo(service);
  sign_in_as_demo(driver);

  auto rows = [&] { return driver.script("done(document.querySelectorAll('.act-item').length);"); };
  open_sidebar(driver, "Activity");
  ASSERT_TRUE(eventually([&] { return rows() == 30; })) << rows().dump();
  driver.script("document.querySelector('.load-sentinel').scrollIntoView(); done(null);");
  // The stand-in's feed holds 45 entries: the second page is the last.
  EXPECT_TRUE(eventually([&] { return rows() == 45; })) << rows().dump();
  EXPECT_EQ(driver.text_of(".act-item .chip"), "Upload");

  open_sidebar(driver, "Pro Plans");
  ASSERT_TRUE(driver.shows(".plan-name", "Pro")) << driver.text_of("#root");
  EXPECT_EQ(driver.text_of(".plan-price"), "₹999/ 30d");
  EXPECT_EQ(driver.text_of(".plan button"), "Upgrade in browser");
}

}  // namespace
