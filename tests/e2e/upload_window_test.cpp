// The main road in the real window against the stand-in: a folder of photos
// and videos dropped from another window onto the Upload screen is staged with
// previews and checked for duplicates, uploaded, and held by the stand-in byte
// for byte; a second upload killed mid-way resumes after a restart and
// delivers every file exactly once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "e2e/demo_flow.hpp"
#include "e2e/webdriver.hpp"
#include "support/pointer_drag.hpp"
#include "standin/demo.hpp"
#include "standin/events_state.hpp"
#include "standin/upload_routes.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;
namespace testkit = fennick::testkit;

// A JPEG followed by `padding` bytes of noise, which decoders ignore: a
// picture of the size a camera writes without encoding one that large.
std::string padded_jpeg(int seed, std::size_t padding) {
  std::string bytes = standin::demo_jpeg(640, 480, seed);
  std::mt19937 noise(static_cast<unsigned>(seed));
  bytes.reserve(bytes.size() + padding);
  for (std::size_t i = 0; i < padding; ++i) bytes.push_back(static_cast<char>(noise() & 0xff));
  return bytes;
}

// --- a file manager's window offering a folder, dragged with the real pointer ---

// Drags `folder` from a small window beside window `main` and drops it onto
// the middle of `main` (`rect`: the window's rectangle on the screen).
void drop_folder(Driver& driver, const fs::path& folder, const json& rect) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // The page takes a drop once its drop area offers the chosen event.
  ASSERT_TRUE(eventually([&] { return driver.text_of(".up2-drop strong").starts_with("Drop a shoot onto"); }))
      << driver.text_of("#root");
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  testkit::UriDragSource source(uri, rect["x"].get<int>() + rect["width"].get<int>() + 20, rect["y"].get<int>() + 40);
  g_free(uri);
  ASSERT_TRUE(source.shown());
  const int to_x = rect["x"].get<int>() + rect["width"].get<int>() / 2;
  const int to_y = rect["y"].get<int>() + rect["height"].get<int>() / 2;
  // Let go once the drop area shows the drag over it: the page is listening.
  ASSERT_TRUE(source.drag_to(to_x, to_y, [&] { return !driver.find(".up2-drop.drag").empty(); }));
}

// --- the program ---

// The parent of each process, as /proc tells it.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  while (dirent* entry = ::readdir(proc.get())) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string stat = read_file(fs::path("/proc") / entry->d_name / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    found[pid] = parent;
  }
  return found;
}

// The program WebKitWebDriver started (its child named fennick-desktop) and
// the program's own helpers (web and network processes), program first.
std::vector<pid_t> program_processes(pid_t driver) {
  auto tree = parents();
  std::vector<pid_t> found;
  for (auto [pid, parent] : tree) {
    std::error_code ec;
    auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
    if (parent == driver && !ec && exe.filename() == "fennick-desktop") found.push_back(pid);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (auto [pid, parent] : tree) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  return found;
}

// Signs in unless the session outlived the program (a keyring on the bus keeps it).
void sign_in_unless_kept(Driver& driver) {
  ASSERT_TRUE(eventually([&] { return driver.text_of("h1") == "Welcome back" || driver.text_of(".tb-crumbs") == "Dashboard"; }));
  if (driver.text_of(".tb-crumbs") == "Dashboard") return;
  ASSERT_NO_FATAL_FAILURE(sign_in_by_email(driver, std::string(standin::kDemoPhotographer.email),
                                           std::string(standin::kDemoPhotographer.password)));
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
}

// Staged rows, their loaded thumbnails, and the stage card's heading.
json staged(Driver& driver) {
  return driver.script(
      "const imgs = [...document.querySelectorAll('.stage-row img')];"
      "const head = document.querySelector('.stage-card h2');"
      "done({rows: document.querySelectorAll('.stage-row').length,"
      "      dupes: document.querySelectorAll('.stage-row.is-dupe').length,"
      "      previews: imgs.filter(i => i.complete && i.naturalWidth > 0).length,"
      "      heading: head ? head.textContent : ''});");
}

// The queue head's figure under `label`.
std::string queue_stat(Driver& driver, const std::string& label) {
  json value = driver.script(
      "const stat = [...document.querySelectorAll('.up3-stat')].find(s => s.lastChild.textContent === " +
      json(label).dump() + "); done(stat ? stat.firstChild.textContent : null);");
  return value.is_string() ? value.get<std::string>() : "";
}


// Whether the queue head's Pause and Resume are disabled, and what its Throughput reads.
json pause_head(Driver& driver) {
  json buttons = driver.script(
      "const b = n => [...document.querySelectorAll('.up3-head button')].find(x => x.textContent.trim() === n);"
      "done(b('Pause') && b('Resume') ? [b('Pause').disabled, b('Resume').disabled] : null);");
  return json{buttons, queue_stat(driver, "Throughput")};
}

void sign_out(Driver& driver) {
  driver.click(driver.find(".tb-account"));
  driver.click(driver.find_xpath("//button[@role='menuitem' and normalize-space()='Sign out']"));
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
}

// A folder of `count` small photos named `stem`-NN.jpg.
fs::path photo_folder(const fs::path& home, const std::string& stem, int count) {
  const fs::path folder = home / stem;
  fs::create_directories(folder);
  for (int i = 1; i <= count; ++i) {
    write_file(folder / fmt::format("{}-{:02}.jpg", stem, i), standin::demo_jpeg(320, 240, 300 + i));
  }
  return folder;
}

struct Held {
  std::map<std::string, int> in_event;     // filename -> media the event holds
  std::map<std::string, int> completions;  // filename -> completions that took effect
  std::map<std::string, std::string> sha;  // filename -> stored object's SHA-256
};

Held held_by(standin::Server& service, const std::string& event_id) {
  Held held;
  {
    auto& events = service.state<standin::EventsState>();
    std::lock_guard lock(events.mutex);
    for (const auto& m : events.events.at(event_id).media) held.in_event[m.filename]++;
  }
  auto& uploads = service.state<standin::UploadState>();
  std::vector<std::pair<std::int64_t, std::string>> done;
  {
    std::lock_guard lock(uploads.mutex);
    for (const auto& [id, m] : uploads.media) {
      if (m.event_id != event_id) continue;
      held.completions[m.filename] += m.completions;
      if (m.completions > 0) done.emplace_back(id, m.filename);
    }
  }
  for (const auto& [id, name] : done) held.sha[name] = uploads.object_sha256(id);
  return held;
}

TEST_F(Program, DroppedShootIsStagedCheckedUploadedAndAKilledUploadResumesExactlyOnce) {
  standin::install_demo(service);
  const fs::path shoot = home / "shoot";
  fs::create_directories(shoot);
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) {
    names.push_back(fmt::format("e2e-photo-{:02}.jpg", i));
    write_file(shoot / names.back(), standin::demo_jpeg(640, 480, 100 + i));
  }
  for (int i = 1; i <= 2; ++i) {
    names.push_back(fmt::format("e2e-clip-{}.mp4", i));
    write_file(shoot / names.back(), standin::demo_avi(160, 120, 12, 12, i));
  }

  std::string event_id;
  {
    Driver driver(home, bases());
    ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
    sign_in_unless_kept(driver);
    open_upload(driver);
    ASSERT_TRUE(eventually([&] { return !target_event(driver).empty(); }));
    event_id = target_event(driver);
    const json rect = driver.get("/window/rect");

    service.clear_requests();
    drop_folder(driver, shoot, rect);
    ASSERT_TRUE(eventually([&] {
      json s = staged(driver);
      return s["rows"] == 22 && s["previews"] == 20;
    })) << staged(driver).dump();
    // One duplicate check for the whole drop; none of these files is in the event yet.
    EXPECT_TRUE(eventually([&] {
      return service.requests_to("POST", "/events/" + event_id + "/media/check-duplicates").size() == 1;
    }));
    EXPECT_EQ(staged(driver)["dupes"], 0);

    driver.click(driver.find_xpath("//button[normalize-space()='Upload 22 files']"));
    ASSERT_TRUE(eventually([&] { return queue_stat(driver, "Done") == "22"; }))
        << driver.text_of(".up3-head") << driver.invoke("upload_queue", json::object()).dump();
    EXPECT_EQ(queue_stat(driver, "Queued"), "0");
    EXPECT_EQ(queue_stat(driver, "Failed"), "0");

    Held held = held_by(service, event_id);
    for (const auto& name : names) {
      EXPECT_EQ(held.in_event[name], 1) << name;
      EXPECT_EQ(held.sha[name], standin::sha256_hex(read_file(shoot / name))) << name;
    }

    // The same folder again: the check now finds every file in the event.
    drop_folder(driver, shoot, rect);
    ASSERT_TRUE(eventually([&] { return staged(driver)["dupes"] == 22; })) << staged(driver).dump();
    EXPECT_TRUE(driver.shows(".stage-card .btn-accent", "All already in event"));
    driver.click(driver.find_xpath("//button[normalize-space()='Clear']"));

    // A second shoot of larger files; the storage holds its PUTs while the program is killed.
    const fs::path second = home / "second";
    fs::create_directories(second);
    std::vector<std::string> larger;
    for (int i = 1; i <= 10; ++i) {
      larger.push_back(fmt::format("e2e-large-{:02}.jpg", i));
      write_file(second / larger.back(), padded_jpeg(200 + i, std::size_t{3} << 20));
    }
    auto& uploads = service.state<standin::UploadState>();
    uploads.close_gate();
    drop_folder(driver, second, rect);
    ASSERT_TRUE(eventually([&] { return staged(driver)["rows"] == 10; })) << staged(driver).dump();
    driver.click(driver.find_xpath("//button[normalize-space()='Upload 10 files']"));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(uploads.mutex);
      return uploads.active_object_puts > 0;
    }));
    // The whole program goes at once, its helpers too, as in a power cut.
    auto processes = program_processes(driver.driver_pid());
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
    driver.forget_session();
    names = larger;
  }

  // The program again, on the same data: the queue is taken up where it stopped
  // (once the killed copy has let the data folder go).
  ASSERT_TRUE(data_folder_released());
  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program again";
  sign_in_unless_kept(driver);
  open_upload(driver);
  // The count of uploads taken up stays on the Upload screen while they run, and
  // they cannot finish before the storage lets them through.
  EXPECT_TRUE(eventually([&] {
    return driver.text_of(".up3-note").starts_with("Resuming 10 uploads from your last session —");
  })) << driver.text_of(".up3-note");
  service.state<standin::UploadState>().open_gate();
  ASSERT_TRUE(eventually([&] {
    Held held = held_by(service, event_id);
    return std::all_of(names.begin(), names.end(), [&](const auto& n) { return held.in_event[n] > 0; });
  }));
  EXPECT_TRUE(eventually([&] { return queue_stat(driver, "Done") == "10"; }))
      << driver.text_of(".up3-head") << driver.invoke("upload_queue", json::object()).dump();
  Held held = held_by(service, event_id);
  for (const auto& name : names) {
    EXPECT_EQ(held.in_event[name], 1) << name;
    EXPECT_EQ(held.completions[name], 1) << name;
    EXPECT_EQ(held.sha[name], standin::sha256_hex(read_file(home / "second" / name))) << name;
  }
}

// The pause is the program's, not a screen's: it shows as it is after leaving the
// Upload screen and coming back, and it ends with the account that set it, so
// the next account's uploads go out and its head reads unpaused.
TEST_F(Program, APauseShowsOnEveryScreenAndEndsWithItsAccount) {
  standin::install_demo(service);
  const fs::path shoot = photo_folder(home, "held", 20);
  std::string guest_event;
  {
    auto& events = service.state<standin::EventsState>();
    std::lock_guard lock(events.mutex);
    guest_event = events.create_event(std::string(standin::kDemoGuest.user_id), json{{"name", "Guest party"}});
  }
  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
  sign_in_unless_kept(driver);
  open_upload(driver);
  const json rect = driver.get("/window/rect");

  // Storage holds the first sixteen PUTs (every slot), so four jobs wait when Pause comes.
  auto& uploads = service.state<standin::UploadState>();
  uploads.close_gate();
  drop_folder(driver, shoot, rect);
  ASSERT_TRUE(eventually([&] { return staged(driver)["rows"] == 20; })) << staged(driver).dump();
  driver.click(driver.find_xpath("//button[normalize-space()='Upload 20 files']"));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(uploads.mutex);
    return uploads.active_object_puts == 16;
  }));
  driver.click(driver.find_xpath("//div[contains(@class,'up3-head')]//button[normalize-space()='Pause']"));
  const json paused = json{json::array({true, false}), "Paused"};
  ASSERT_TRUE(eventually([&] { return pause_head(driver) == paused; })) << pause_head(driver).dump();

  // Another screen and back: the head still tells the pause.
  open_sidebar(driver, "Dashboard");
  open_upload(driver);
  EXPECT_TRUE(eventually([&] { return pause_head(driver) == paused; })) << pause_head(driver).dump();

  // The running ones finish; the four held wait for a Resume.
  uploads.open_gate();
  ASSERT_TRUE(eventually([&] { return queue_stat(driver, "Done") == "16"; })) << driver.text_of(".up3-head");
  EXPECT_EQ(queue_stat(driver, "Queued"), "4");
  EXPECT_EQ(pause_head(driver), paused);

  // The next account starts unpaused: its uploads go out and its head says so.
  ASSERT_NO_FATAL_FAILURE(sign_out(driver));
  ASSERT_NO_FATAL_FAILURE(sign_in_by_email(driver, std::string(standin::kDemoGuest.email),
                                           std::string(standin::kDemoGuest.password)));
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
  open_upload(driver);
  ASSERT_TRUE(eventually([&] { return target_event(driver) == guest_event; })) << driver.text_of("#root");
  EXPECT_TRUE(driver.find(".up3-head").empty()) << driver.text_of(".up3-head");  // nothing of the photographer's queue
  drop_folder(driver, photo_folder(home, "party", 3), rect);
  ASSERT_TRUE(eventually([&] { return staged(driver)["rows"] == 3; })) << staged(driver).dump();
  driver.click(driver.find_xpath("//button[normalize-space()='Upload 3 files']"));
  EXPECT_TRUE(eventually([&] { return queue_stat(driver, "Done") == "3"; })) << driver.text_of(".up3-head");
  EXPECT_EQ(pause_head(driver)[0], json::array({false, true})) << pause_head(driver).dump();
}

}  // namespace

