// Every fault at start shows a window that names the folder or file and says
// what to do, then the program ends with status 101 without touching anything
// (it used to end with one line on stderr, which a desktop launcher never shows).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "shell/run.hpp"
#include "platform/host/start_fault.hpp"
#include "shell/program_env.hpp"
#include "standin/server.hpp"
#include "support/held_child.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fennick::lib {
namespace {

namespace fs = std::filesystem;

// What the fault window said; it is closed as a user would once read.
struct Shown {
  int windows = 0;
  std::string title, text, secondary;
};

gboolean read_and_close_fault(gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  if (!gdk_display_get_default()) return G_SOURCE_CONTINUE;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(item->data, "text", &text, "secondary-text", &secondary, nullptr);
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    *shown = Shown{shown->windows + 1, title ? title : "", text ? text : "", secondary ? secondary : ""};
    g_free(text);
    g_free(secondary);
    gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CLOSE);
  }
  g_list_free(all);
  return shown->windows > 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Runs the program in this process and reads the window it shows, if any.
Shown run_and_read_fault(int& status) {
  Shown shown;
  const guint watch = g_timeout_add(20, read_and_close_fault, &shown);
  status = run();
  if (shown.windows == 0) g_source_remove(watch);
  return shown;
}

// The folder GLib read first in this process is the one every run uses.
fs::path data_folder() { return fs::path(g_get_user_data_dir()) / "com.fennickapp.desktop"; }

// Another program holding the catalog under SQLite's exclusive lock.
std::unique_ptr<testkit::HeldChild> lock_catalog_elsewhere(const fs::path& file) {
  auto holder = std::make_unique<testkit::HeldChild>([&file] {
    sqlite3* db = nullptr;
    return sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
           sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE theirs (x);", nullptr, nullptr, nullptr) == SQLITE_OK;
  });
  EXPECT_TRUE(holder->taken());
  return holder;
}

struct FaultCase {
  const char* name;
  std::function<void(const fs::path& data)> make;
  std::string headline;
  fs::path named;  // relative to the data folder
};

// The previous case's program may still be letting go of the folder (files
// land in it while it ends): remove until nothing is left, within a bound.
void clear_folder(const fs::path& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  while ((fs::remove_all(dir, error), error) && std::chrono::steady_clock::now() < deadline) {
    error.clear();
    std::this_thread::yield();
  }
}

class StartFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { shell_tests::start_program_env(server, home); }
  void TearDown() override {
    server.stop();
    clear_folder(data_folder());
  }

  testkit::TempDir home{"fennick-start-fault"};
  standin::Server server;
};

TEST_F(StartFaultTest, EachFaultShowsAWindowNamingItsFolderOrFile) {
  const std::string folder_headline = "Fennick Desktop cannot use its data folder.";
  const std::string catalog_headline = "Fennick Desktop cannot open its catalog.";
  std::unique_ptr<testkit::HeldChild> holder;
  const FaultCase cases[] = {
      {"the lock file is a folder", [](const fs::path& d) { fs::create_directories(d / ".instance.lock"); },
       folder_headline, ".instance.lock"},
      {"the lock file is a link",
       [](const fs::path& d) {
         fs::create_directories(d);
         fs::create_symlink(d / "elsewhere", d / ".instance.lock");
       },
       folder_headline, ".instance.lock"},
      {"the lock file is another user's",
       [](const fs::path& d) {
         fs::create_directories(d);
         std::ofstream(d / ".instance.lock") << "";
         ASSERT_EQ(::chown((d / ".instance.lock").c_str(), 65534, 65534), 0);
       },
       folder_headline, ".instance.lock"},
      {"the catalog is a folder", [](const fs::path& d) { fs::create_directories(d / "catalog.sqlite"); },
       catalog_headline, "catalog.sqlite"},
      {"the catalog is locked by another process",
       [&](const fs::path& d) {
         fs::create_directories(d);
         holder = lock_catalog_elsewhere(d / "catalog.sqlite");
       },
       catalog_headline, "catalog.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_folder(data_folder());
    c.make(data_folder());
    int status = -1;
    const Shown shown = run_and_read_fault(status);
    holder.reset();
    EXPECT_EQ(status, 101);
    EXPECT_EQ(shown.windows, 1);
    EXPECT_EQ(shown.title, host::kStartFaultTitle);
    EXPECT_EQ(shown.text, c.headline);
    EXPECT_NE(shown.secondary.find((data_folder() / c.named).string()), std::string::npos) << shown.secondary;
    EXPECT_NE(shown.secondary.find("then start Fennick Desktop again"), std::string::npos) << shown.secondary;
    if (c.headline == folder_headline) {
      // Refused before the catalog: nothing of it was made.
      EXPECT_FALSE(fs::exists(data_folder() / "catalog.sqlite"));
    }
  }
}


// Faults that permissions make: root reads and writes past them, so these
// run in this test program started again as an unprivileged user (nobody),
// each making its own fault in folders of its own.
constexpr const char* kCaseVariable = "FENNICK_TEST_START_FAULT";
constexpr const char* kMarkVariable = "FENNICK_TEST_START_FAULT_MARK";

TEST(StartFaultAsAUser, ShowsTheWindowOfItsFault) {
  const char* which = std::getenv(kCaseVariable);
  if (!which) GTEST_SKIP() << "run by EachPermissionFaultShowsAWindow as another user";
  ASSERT_NE(::geteuid(), 0u);
  testkit::TempDir home{"fennick-start-fault-user"};
  standin::Server server;
  shell_tests::start_program_env(server, home);
  const fs::path data = data_folder();
  fs::create_directories(data);
  fs::path named = data;
  std::string headline = "Fennick Desktop cannot use its data folder.";
  if (std::string(which) == "read-only data folder") {
    ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
  } else {
    named = data / "catalog.sqlite";
    headline = "Fennick Desktop cannot open its catalog.";
    std::ofstream(named) << "";
    ASSERT_EQ(::chmod(named.c_str(), 0), 0);
  }
  int status = -1;
  const Shown shown = run_and_read_fault(status);
  server.stop();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.text, headline);
  EXPECT_NE(shown.secondary.find(named.string()), std::string::npos) << shown.secondary;
  // Nothing was changed: the modes are the user's own still.
  struct stat info {};
  ASSERT_EQ(::stat(named.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, named == data ? 0500u : 0u);
  ::chmod(data.c_str(), 0700);
  std::ofstream(std::getenv(kMarkVariable)) << "ran";
}

TEST(StartFaultAsAUser, EachPermissionFaultShowsAWindow) {
  if (std::getenv(kCaseVariable)) GTEST_SKIP();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start itself as another user";
  for (const char* which : {"read-only data folder", "catalog of mode 000"}) {
    SCOPED_TRACE(which);
    testkit::TempDir marks{"fennick-start-fault-mark"};
    ASSERT_EQ(::chown(marks.path().c_str(), 65534, 65534), 0);
    const std::string mark = (marks.path() / "ran").string();
    // Everything the child needs is made before the fork: between fork and
    // exec only system calls are safe in a program with threads.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=StartFaultAsAUser.ShowsTheWindowOfItsFault";
    std::vector<std::string> env = {std::string(kCaseVariable) + "=" + which, std::string(kMarkVariable) + "=" + mark};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      // Root's session bus and runtime folder refuse another user.
      if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") || entry.starts_with("XDG_RUNTIME_DIR=")) continue;
      env.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::execve(self.c_str(), argv, envp.data());
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(mark)) << "the run as another user did not get to its end";
  }
}

}  // namespace
}  // namespace fennick::lib
