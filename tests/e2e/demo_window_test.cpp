// What a newcomer tries first in the demo world, each with a result to see: a
// photo uploaded through the Upload screen shows as itself in the event's
// gallery and viewer, the review screen suggests what to keep, and "Continue
// with Google" signs in through the stand-in's sign-in page, and the session
// outlives the program in the demo's own keyring.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/demo_flow.hpp"
#include "standin/google_page.hpp"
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

TEST_F(SharedProgram, ContinueWithGoogleSignsInThroughTheStandInsSignInPage) {
  standin::install_demo(service);
  const std::string sign_in_page(standin::kGoogleAuthorizePath);
  // A click that lands while the screen still settles hits nothing: it is given
  // again until the page shows it took (the button waits for the browser) or
  // the browser has already asked the stand-in for its sign-in page.
  ASSERT_TRUE(click_until(
      [&] { click_button(driver, "", "Continue with Google"); },
      [&] {
        return driver.text_of("button[aria-busy=true]") == "Waiting for browser…" ||
               !service.requests_to("GET", sign_in_page).empty() || driver.text_of(".tb-crumbs") == "Dashboard";
      }))
      << driver.text_of("#root");
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"],
            std::string(standin::kDemoPhotographer.user_id));
  EXPECT_EQ(service.requests_to("GET", sign_in_page).size(), 1u);
  // The browser was shown the program's own page at the end of the redirect.
  EXPECT_TRUE(eventually([&] { return !read_file(browser_page()).empty(); }));
}

TEST_F(SharedProgram, UploadedPhotoShowsInTheGalleryAndViewerAndTheReviewSuggestsKeepers) {
  standin::install_demo(service);
  const fs::path photo = home / "fresh-from-the-card.jpg";
  write_file(photo, standin::demo_jpeg(800, 600, 4242));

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

// Output of a shell command, whitespace at the end left out.
std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

// A session bus with a keyring of its own, as make run gives the demo: the
// keyring's files live in `folder`, unlocked with a throwaway password.
class DemoKeyring {
 public:
  explicit DemoKeyring(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    std::string bus = shell_output("env -u DBUS_SESSION_BUS_ADDRESS dbus-daemon --session --fork --print-address=1 --print-pid=1");
    address_ = bus.substr(0, bus.find('\n'));
    bus_pid_ = std::atoi(bus.substr(bus.rfind('\n') + 1).c_str());
    keyring_pid_ = std::atoi(shell_output("printf fennick-demo | DBUS_SESSION_BUS_ADDRESS='" + address_ + "' XDG_DATA_HOME='" +
                                          folder.string() +
                                          "' gnome-keyring-daemon --foreground --unlock --components=secrets "
                                          ">/dev/null 2>&1 & echo $!")
                                 .c_str());
  }
  ~DemoKeyring() {
    for (int pid : {keyring_pid_, bus_pid_}) {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
  }
  // Whether the keyring answers on the bus.
  bool serving() const {
    return shell_output("DBUS_SESSION_BUS_ADDRESS='" + address_ +
                        "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets")
               .ends_with("true");
  }
  std::string bus_address() const { return address_; }
  // The keyring file's bytes: they change when an item is stored.
  std::string contents() const { return read_file(folder_ / "keyrings" / "login.keyring"); }

 private:
  fs::path folder_;
  std::string address_;
  int bus_pid_ = 0;
  int keyring_pid_ = 0;
};

TEST_F(Program, TheSessionKeptInTheDemosKeyringOpensSignedInOnTheNextStart) {
  standin::install_demo(service);
  DemoKeyring keyring(home / "demo-keyring");
  ASSERT_FALSE(keyring.bus_address().empty());
  ASSERT_TRUE(eventually([&] { return keyring.serving() && !keyring.contents().empty(); }));
  std::vector<std::string> env = bases();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + keyring.bus_address());
  {
    const std::string before = keyring.contents();
    Driver driver(home, env);
    ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
    sign_in_as_demo(driver);
    ASSERT_TRUE(eventually([&] { return keyring.contents() != before; })) << "the session reached the keyring";
  }
  // The first program has ended once the data folder is free again.
  ASSERT_TRUE(data_folder_released());

  Driver driver(home, env);
  ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"],
            std::string(standin::kDemoPhotographer.user_id));
}

}  // namespace
