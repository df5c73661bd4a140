// Files in a fresh folder, a catalog file, the stand-in service with a
// signed-in photographer, the import commands behind a real dispatcher, and
// the events they send.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "commands/ingest_commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "support/call.hpp"
#include "support/recording_emitter.hpp"
#include "support/service_rig.hpp"
#include "support/temp_dir.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::ingest::testing {

namespace fs = std::filesystem;
using lib::Answer;
using lib::Json;
using testkit::TempDir;

// Writes `bytes` to a new file, making its folders.
inline std::string write_file(const fs::path& path, std::string_view bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Runs `fn` where permissions hold: as root, in a child that became nobody.
inline std::vector<std::string> unprivileged(const std::function<std::vector<std::string>()>& fn) {
  if (geteuid() != 0) return fn();
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string out;
    for (const auto& line : fn()) out += line + "\n";
    (void)!write(pipe_fds[1], out.data(), out.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The application handle a command may ask for; events go through the state's emitter.
class NoWindow : public lib::AppHandleImpl {
 public:
  std::filesystem::path app_data_dir() const override { return {}; }
};

class IngestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.sign_in(user);
    auto opened = catalog::open_catalog(dir.path() / "catalog.sqlite");
    ASSERT_TRUE(opened) << opened.error().to_string();
    state = std::make_shared<lib::AppState>();
    state->api = rig.client;
    state->catalog = *opened;
    state->uploads = std::make_shared<upload::UploadManager>(upload_options);
    state->emitter = emitter;
    dispatcher.manage(state);
    dispatcher.set_app(std::make_shared<NoWindow>());
    {
      auto& events = server.state<standin::EventsState>();
      std::lock_guard lock(events.mutex);
      event_id = events.create_event(user.id, Json{{"name", "Wedding"}});
    }
  }

  void TearDown() override {
    dispatcher.manage(nullptr);
    state.reset();
  }

  Answer call(const std::string& name, Json args) { return testkit::call(dispatcher, name, std::move(args)); }
  Json ok(const std::string& name, Json args) {
    auto got = call(name, std::move(args));
    EXPECT_TRUE(got.has_value()) << name << ": " << (got ? "" : got.error());
    return got ? Json::parse(got->dump()) : Json();
  }
  std::string error_of(const std::string& name, Json args) {
    return testkit::error_of(dispatcher, name, std::move(args));
  }

  // The upload engine's progress throttle as the program has it; tests may
  // change it before SetUp.
  upload::UploadOptions upload_options;
  testkit::TempDir dir{"fennick-ingest"};
  testkit::ServiceRig rig;
  standin::Server& server = rig.server;
  standin::AuthUser user;
  std::shared_ptr<lib::AppState> state;
  std::shared_ptr<testkit::RecordingEmitter> emitter = std::make_shared<testkit::RecordingEmitter>();
  lib::Dispatcher dispatcher{commands::ingest_commands()};
  std::string event_id;
};

}  // namespace fennick::ingest::testing
