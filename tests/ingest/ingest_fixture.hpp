// Files in a fresh folder, a catalog file, the stand-in service with a
// signed-in photographer, and the import commands behind a real dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "commands/ingest_commands.hpp"
#include "core/emitter.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/credentials/store.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::ingest::testing {

namespace fs = std::filesystem;
using lib::Answer;
using lib::Json;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("fennick-ingest-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Writes `bytes` to a new file, making its folders.
inline std::string write_file(const fs::path& path, std::string_view bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingHandle : public lib::AppHandleImpl, public core::Emitter {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({std::string(event), payload});
  }
  std::filesystem::path app_data_dir() const override { return {}; }
  std::vector<RecordedEvent> taken() {
    std::lock_guard lock(mutex);
    return events;
  }

 private:
  std::mutex mutex;
  std::vector<RecordedEvent> events;
};

class IngestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::install_service(server);
    server.start();
    api::ApiOptions options;
    options.base_url = server.base_url();
    options.credentials = std::make_shared<credentials::MemoryStore>();
    auto created = api::ApiClient::create(std::move(options));
    ASSERT_TRUE(created) << created.error().to_string();
    client = *created;
    auto& auth = server.state<standin::AuthState>();
    client->store_session_tokens(auth.issue_access(user), auth.issue_refresh(user));
    auto opened = catalog::open_catalog(dir.path() / "catalog.sqlite");
    ASSERT_TRUE(opened) << opened.error().to_string();
    state = std::make_shared<lib::AppState>();
    state->api = client;
    state->catalog = *opened;
    state->uploads = std::make_shared<upload::UploadManager>();
    dispatcher.manage(state);
    dispatcher.set_app(handle);
    state->emitter = handle;
    {
      auto& events = server.state<standin::EventsState>();
      std::lock_guard lock(events.mutex);
      event_id = events.create_event(user.id, Json{{"name", "Wedding"}});
    }
  }

  void TearDown() override {
    dispatcher.manage(nullptr);
    state.reset();
    client.reset();
    server.stop();
  }

  Answer call(const std::string& name, Json args) {
    std::promise<Answer> answer;
    bool known = dispatcher.invoke_handler(
        lib::Invocation{name, std::move(args), "main", [&](Answer a) { answer.set_value(std::move(a)); }});
    if (!known) return std::unexpected(lib::Dispatcher::not_found_text(name));
    return answer.get_future().get();
  }
  Json ok(const std::string& name, Json args) {
    auto got = call(name, std::move(args));
    EXPECT_TRUE(got.has_value()) << name << ": " << (got ? "" : got.error());
    return got ? Json::parse(got->dump()) : Json();
  }
  std::string error_of(const std::string& name, Json args) {
    auto got = call(name, std::move(args));
    EXPECT_FALSE(got.has_value()) << got->dump();
    return got ? std::string() : got.error();
  }

  TempDir dir;
  standin::Server server;
  standin::AuthUser user;
  std::shared_ptr<api::ApiClient> client;
  std::shared_ptr<lib::AppState> state;
  std::shared_ptr<RecordingHandle> handle = std::make_shared<RecordingHandle>();
  lib::Dispatcher dispatcher{commands::ingest_commands()};
  std::string event_id;
};

}  // namespace fennick::ingest::testing
