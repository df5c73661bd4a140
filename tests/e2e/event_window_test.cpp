// One event in the real window against the stand-in's demo world: its name
// edited and saved, a cover set from a local file, two photos downloaded into
// a folder byte for byte, and one photo deleted from the gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/demo_flow.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

struct Shot {
  std::int64_t id;
  std::string filename;
  std::string bytes;
};

// The event's photos still in its gallery, in the gallery's order, with the bytes the stand-in serves.
std::vector<Shot> gallery_of(standin::Server& service, const std::string& event_id) {
  std::vector<Shot> shots;
  {
    auto& state = service.state<standin::EventsState>();
    std::lock_guard lock(state.mutex);
    for (const auto& m : state.events.at(event_id).media) {
      if (!m.deleted) shots.push_back({m.media_id, m.filename, ""});
    }
  }
  auto& media = service.state<standin::DemoMedia>();
  std::lock_guard lock(media.mutex);
  for (auto& shot : shots) shot.bytes = media.items.at(shot.id).full;
  return shots;
}

TEST_F(SharedProgram, EditsAnEventSetsItsCoverDownloadsTwoPhotosAndDeletesOne) {
  standin::install_demo(service);
  const std::string event_id = event_named(service, "Harbour Wedding");
  ASSERT_FALSE(event_id.empty());
  const fs::path cover = home / "picked cover.jpg";
  const std::string cover_bytes = standin::demo_jpeg(64, 48, 7);
  write_file(cover, cover_bytes);
  const fs::path downloads = home / "downloads";
  fs::create_directories(downloads);

  sign_in_as_demo(driver);
  open_sidebar(driver, "Events");
  driver.click(driver.find_xpath("//button[contains(@class,'evc')][.//*[normalize-space()='Harbour Wedding']]"));
  ASSERT_TRUE(driver.shows(".ed-name", "Harbour Wedding"));
  const std::vector<Shot> before = gallery_of(service, event_id);
  ASSERT_GE(before.size(), 3u);
  ASSERT_TRUE(eventually([&] { return tile_count(driver) == before.size(); }));

  // The name, edited in the form and saved.
  click_button(driver, "//div[contains(@class,'ed-actions')]", "Edit");
  std::string name = driver.find(".modal input[placeholder^='e.g.']");
  ASSERT_FALSE(name.empty());
  driver.post("/element/" + name + "/clear", json::object());
  driver.type(name, "Harbour Wedding at Dusk");
  click_button(driver, "//div[contains(@class,'modal-foot')]", "Save changes");
  ASSERT_TRUE(driver.shows(".ed-name", "Harbour Wedding at Dusk")) << driver.text_of("#root");
  EXPECT_TRUE(toast_shown(driver, "Event updated."));
  {
    auto& state = service.state<standin::EventsState>();
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.events.at(event_id).info["name"], "Harbour Wedding at Dusk");
  }

  // A cover from a local file: upload URL, the file to storage, the event pointed at it.
  answer_dialogs(json::array({cover.string(), downloads.string()}));
  click_button(driver, "//div[contains(@class,'ed-actions')]", "Edit");
  click_button(driver, "//div[contains(@class,'modal')]", "Upload cover");
  ASSERT_TRUE(toast_shown(driver, "Cover updated.")) << toasts(driver).dump();
  {
    auto& state = service.state<standin::EventsState>();
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.covers.size(), 1u);
    const auto& [key, stored] = *state.covers.begin();
    EXPECT_EQ(stored.bytes, cover_bytes);
    EXPECT_EQ(stored.content_type, "image/jpeg");
    EXPECT_EQ(state.events.at(event_id).info["cover_image_url"], service.base_url() + "/storage/" + key);
  }
  ASSERT_TRUE(eventually([&] {
    return driver.script("done(document.querySelector('img.ed-cover')?.src ?? '');").get<std::string>().find("/storage/covers/") !=
           std::string::npos;
  }));
  // The close button in the form's head: the toast may lie over its footer.
  driver.click(driver.find(".modal-close"));
  ASSERT_TRUE(eventually([&] { return driver.text_of(".modal").empty(); }));

  // Two photos into the folder, byte for byte as the stand-in serves them.
  select_tiles(driver, json::array({0, 1}));
  click_button(driver, "//div[contains(@class,'selbar')]", "Download");
  ASSERT_TRUE(toast_shown(driver, "Saved 2 files.")) << toasts(driver).dump();
  for (int i : {0, 1}) {
    EXPECT_EQ(read_file(downloads / before[i].filename), before[i].bytes) << before[i].filename;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 2);

  // One photo deleted: gone from the grid and from the gallery on the service.
  driver.script("localStorage.setItem('fennick.prefs', JSON.stringify({confirmDelete: false})); done(true);");
  // Through the page: the last toast may still lie over the selection bar.
  driver.script(
      "document.querySelector('.selbar-clear').click();"
      "document.querySelector('.mtile[data-index=\"2\"] .mtile-check').click();"
      "setTimeout(() => { [...document.querySelectorAll('.selbar button')]"
      "  .find(b => b.textContent.trim() === 'Delete').click(); done(true); }, 0);");
  ASSERT_TRUE(toast_shown(driver, "Deleted 1 — restore from the Deleted tab.")) << toasts(driver).dump();
  EXPECT_TRUE(eventually([&] { return tile_count(driver) == before.size() - 1; }));
  const std::vector<Shot> after = gallery_of(service, event_id);
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const Shot& s) { return s.id == before[2].id; }));
}

}  // namespace
