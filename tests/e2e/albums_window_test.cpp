// Albums and deleted media in the real window against the stand-in: an album
// made on the Albums tab gets two photos from the Media tab and shows them when
// opened; a photo deleted on the Media tab comes back from the Deleted tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/demo_flow.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

// Clicks the element at `xpath` once it is there and takes the click (a tab's
// content loads first; a dialog's button is covered while the dialog opens).
void click_when_there(Driver& driver, const std::string& xpath) {
  ASSERT_TRUE(eventually([&] {
    std::string element = driver.find_xpath(xpath);
    return !element.empty() && driver.click(element).is_null();
  })) << xpath << "\n"
      << driver.text_of("#root");
}

void open_tab(Driver& driver, const std::string& label) {
  click_when_there(driver, "//*[@role='tab'][normalize-space(text())='" + label + "']");
}

// Reads the stand-in's copy of the event under its lock.
template <class F>
auto read_event(standin::Server& service, const std::string& id, F read) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  return read(state.events.at(id));
}

std::vector<std::int64_t> in_gallery(const standin::Event& event) {
  std::vector<std::int64_t> ids;
  for (const auto& m : event.media) {
    if (!m.deleted) ids.push_back(m.media_id);
  }
  return ids;
}

TEST_F(SharedProgram, AnAlbumGetsTwoPhotosFromTheMediaTabAndADeletedPhotoComesBack) {
  standin::install_demo(service);
  const std::string event_id = event_named(service, "Harbour Wedding");
  ASSERT_FALSE(event_id.empty());
  const std::vector<std::int64_t> photos = read_event(service, event_id, in_gallery);
  ASSERT_GE(photos.size(), 3u);

  sign_in_as_demo(driver);
  driver.script("localStorage.setItem('fennick.prefs', JSON.stringify({confirmDelete: false})); done(true);");
  open_sidebar(driver, "Events");
  driver.click(driver.find_xpath("//button[contains(@class,'evc')][.//*[normalize-space()='Harbour Wedding']]"));
  ASSERT_TRUE(driver.shows(".ed-name", "Harbour Wedding"));
  const std::size_t demo_albums = read_event(service, event_id, [](const standin::Event& e) { return e.albums.size(); });

  // A new album, made on the Albums tab.
  open_tab(driver, "Albums");
  click_when_there(driver, "//button[normalize-space()='New album']");
  std::string name;
  ASSERT_TRUE(eventually([&] { return !(name = driver.find("input[placeholder^='Album name']")).empty(); }));
  driver.type(name, std::string("Vows") + kSubmitKey);
  ASSERT_TRUE(toast_shown(driver, "Album “Vows” created.")) << toasts(driver).dump();
  const auto vows_card = "//button[contains(@class,'album-card')][.//*[normalize-space()='Vows']]";
  ASSERT_TRUE(eventually([&] { return !driver.find_xpath(vows_card).empty(); })) << driver.text_of("#root");
  ASSERT_EQ(read_event(service, event_id, [](const standin::Event& e) { return e.albums.size(); }), demo_albums + 1);

  // Two photos of the gallery go into it from the Media tab's selection.
  open_tab(driver, "Media");
  ASSERT_TRUE(eventually([&] { return tile_count(driver) == photos.size(); }));
  select_tiles(driver, json::array({0, 1}));
  click_when_there(driver, "//div[contains(@class,'selbar')]//button[normalize-space()='Add to album']");
  click_when_there(driver, "//div[contains(@class,'album-pick-row')][.//*[normalize-space()='Vows']]"
                           "//button[normalize-space()='Add']");
  ASSERT_TRUE(toast_shown(driver, "Added 2 photos to the album.")) << toasts(driver).dump();
  std::vector<std::int64_t> in_album =
      read_event(service, event_id, [](const standin::Event& e) { return e.albums.back().media; });
  std::ranges::sort(in_album);
  EXPECT_EQ(in_album, (std::vector<std::int64_t>{photos[0], photos[1]}));

  // Opened, the album shows the two.
  open_tab(driver, "Albums");
  ASSERT_TRUE(eventually([&] { return !driver.find_xpath(vows_card).empty(); }));
  EXPECT_EQ(driver.script("done([...document.querySelectorAll('.album-card')].find(c => c.textContent.includes('Vows'))"
                          ".querySelector('.album-card-meta').textContent);"),
            "2 photos");
  click_when_there(driver, vows_card);
  ASSERT_TRUE(driver.shows(".album-title", "Vows"));
  EXPECT_TRUE(eventually([&] { return tile_count(driver) == 2 && driver.text_of(".tabpane-bar .tnum") == "2 loaded"; }))
      << driver.text_of("#root");

  // A photo deleted on the Media tab is listed on the Deleted tab and restored from there.
  open_tab(driver, "Media");
  ASSERT_TRUE(eventually([&] { return tile_count(driver) == photos.size(); }));
  select_tiles(driver, json::array({2}));
  click_when_there(driver, "//div[contains(@class,'selbar')]//button[normalize-space()='Delete']");
  ASSERT_TRUE(toast_shown(driver, "Deleted 1 — restore from the Deleted tab.")) << toasts(driver).dump();
  auto still_there = [&] { return read_event(service, event_id, in_gallery); };
  ASSERT_EQ(still_there().size(), photos.size() - 1);

  open_tab(driver, "Deleted");
  ASSERT_TRUE(eventually([&] { return tile_count(driver) == 1; })) << driver.text_of("#root");
  EXPECT_EQ(driver.text_of(".tabpane-bar .tnum"), "1 deleted");
  select_tiles(driver, json::array({0}));
  click_when_there(driver, "//div[contains(@class,'selbar')]//button[normalize-space()='Restore']");
  ASSERT_TRUE(toast_shown(driver, "Restored 1 — back in the gallery.")) << toasts(driver).dump();
  EXPECT_TRUE(driver.shows(".emptystate-title", "Nothing deleted")) << driver.text_of("#root");
  EXPECT_EQ(still_there(), photos);
}

}  // namespace
