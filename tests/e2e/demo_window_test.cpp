// What a newcomer tries first in the demo world, each with a result to see: a
// photo uploaded through the Upload screen shows as itself in the event's
// gallery and viewer, and the review screen suggests what to keep.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_flow.hpp"
#include "standin/upload_routes.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

// The name and id of the event's medium called `filename` once the upload has
// completed; id 0 until then.
std::pair<std::string, std::int64_t> landed(standin::Server& service, const std::string& event_id,
                                            const std::string& filename) {
  auto& state = service.state<standin::EventsState>();
  std::lock_guard lock(state.mutex);
  const auto& event = state.events.at(event_id);
  for (const auto& m : event.media) {
    if (m.filename == filename) return {event.info.value("name", ""), m.media_id};
  }
  return {event.info.value("name", ""), 0};
}

// The natural width of a loaded picture matching `css` whose address holds `part`; 0 while none has loaded.
int loaded_width(Driver& driver, const std::string& css, const std::string& part) {
  json width = driver.script("const img = [...document.querySelectorAll(" + json(css).dump() + ")].find(i => i.src.includes(" +
                             json(part).dump() + ")); done(img && img.complete ? img.naturalWidth : 0);");
  return width.is_number() ? width.get<int>() : 0;
}

TEST_F(Program, UploadedPhotoShowsInTheGalleryAndViewerAndTheReviewSuggestsKeepers) {
  standin::install_demo(service);
  const fs::path photo = home / "fresh-from-the-card.jpg";
  write_file(photo, standin::demo_jpeg(800, 600, 4242));

  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
  sign_in_as_demo(driver);
  ASSERT_NO_FATAL_FAILURE(open_upload(driver));
  ASSERT_TRUE(eventually([&] { return !target_event(driver).empty(); }));
  const std::string event_id = target_event(driver);

  answer_dialogs(json::array({json::array({photo.string()})}));
  click_button(driver, "//div[contains(@class,'row')]", "Choose files");
  const std::string upload = "//button[normalize-space()='Upload 1 file']";
  ASSERT_TRUE(eventually([&] { return !driver.find_xpath(upload).empty(); })) << driver.text_of("main");
  driver.click(driver.find_xpath(upload));
  std::pair<std::string, std::int64_t> medium;
  ASSERT_TRUE(eventually([&] { return (medium = landed(service, event_id, photo.filename().string())).second != 0; }));
  const auto& [event_name, media_id] = medium;

  // The gallery's tile and the viewer show the photo itself, as it was uploaded.
  open_sidebar(driver, "Events");
  driver.click(driver.find_xpath("//button[contains(@class,'evc')][.//*[normalize-space()='" + event_name + "']]"));
  ASSERT_TRUE(driver.shows(".ed-name", event_name));
  const std::string address = "/" + std::to_string(media_id) + "?size=thumb";
  ASSERT_TRUE(eventually([&] { return loaded_width(driver, ".mtile img", address) == 800; })) << driver.text_of("main");
  driver.script("[...document.querySelectorAll('.mtile')].find(t => t.querySelector('img')?.src.includes(" +
                json(address).dump() + ")).click(); done(true);");
  ASSERT_TRUE(eventually([&] { return loaded_width(driver, "img.lb-media", "/" + std::to_string(media_id)) == 800; }))
      << driver.text_of(".lb");
  driver.click(driver.find(".lb [aria-label='Close']"));
  ASSERT_TRUE(eventually([&] { return driver.find(".lb").empty(); }));

  // The review screen has scores and suggests rejecting the two lesser frames of the event's burst.
  driver.click(driver.find_xpath("//button[@role='tab'][normalize-space()='Review & cull']"));
  EXPECT_TRUE(eventually([&] { return driver.text_of("main").find("Apply cull (2)") != std::string::npos; }))
      << driver.text_of("main");
}

}  // namespace
