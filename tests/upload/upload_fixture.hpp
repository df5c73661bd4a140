// The upload engine wired to the stand-in on loopback and to a catalog file
// in a temporary folder, with a recording emitter and short time constants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "core/emitter.hpp"
#include "ingest/import.hpp"
#include "platform/credentials/store.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "standin/upload_routes.hpp"
#include "upload/engine.hpp"
#include "upload/job.hpp"
#include "upload/upload_manager.hpp"
#include "support/eventually.hpp"
#include "support/recording_emitter.hpp"
#include "support/service_rig.hpp"
#include "support/temp_dir.hpp"

namespace fennick::upload::testing {

using namespace std::chrono_literals;
using nlohmann::json;
using testkit::RecordingEmitter;

inline constexpr std::size_t MiB = 1 << 20;

// Bytes that differ from file to file and from offset to offset.
inline std::string pattern_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ seed;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

inline UploadOptions test_options() {
  UploadOptions o;
  o.idle_sleep = 20ms;
  o.progress_interval = 250ms;
  o.plan_limits.min_part_size = 512;  // parts of small test files
  return o;
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_client(test_timings());
    sign_in();
    auto opened = catalog::open_catalog(folder.path() / "catalog.sqlite", {.clock = clock});
    ASSERT_TRUE(opened) << opened.error().to_string();
    catalog = *opened;
    make_engine(test_options());
    auto& events = server.state<standin::EventsState>();
    std::lock_guard lock(events.mutex);
    event_id = events.create_event(user.id, json{{"name", "Shoot"}});
  }

  void TearDown() override {
    if (engine.manager) {
      engine.manager->stop();
      wait_until([&] { return engine.manager->in_flight() == 0; }, 20s);
    }
    engine = {};
    client.reset();
  }

  static api::Timings test_timings() {
    api::Timings t;
    t.request_timeout = 20s;  // a stuck test ends instead of hanging
    t.stall_tick = 20ms;
    // Wide enough for a loaded machine; the stall tests shorten them.
    t.stall_limit_sending = 3s;
    t.stall_limit_waiting = 5s;
    return t;
  }

  // The test timings with other stall limits: shorter for the stall tests,
  // longer where storage holds a transfer while the test acts.
  static api::Timings stall_limits(std::chrono::milliseconds sending, std::chrono::milliseconds waiting) {
    api::Timings t = test_timings();
    t.stall_limit_sending = sending;
    t.stall_limit_waiting = waiting;
    return t;
  }

  // A fresh client (with its own session store) and an engine over it.
  void make_client(api::Timings timings) {
    api::ApiOptions options;
    options.credentials = std::make_shared<credentials::MemoryStore>();
    options.timings = timings;
    client = rig.make_client(std::move(options));
    if (catalog) make_engine(engine.manager->options());
  }

  void make_engine(UploadOptions options) {
    engine = Engine{catalog, client, std::make_shared<UploadManager>(std::move(options)), emitter};
  }

  void sign_in() { rig.sign_in(user, client.get()); }

  std::string write_file(const std::string& name, std::size_t size, std::uint32_t seed = 1) {
    auto path = folder.path() / name;
    std::ofstream(path, std::ios::binary) << pattern_bytes(size, seed);
    return path.string();
  }

  // A queued job for the file, as the importer would make it.
  std::string enqueue(const std::string& path, std::optional<std::int64_t> album = std::nullopt) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string().substr(1);
    auto queued = catalog->enqueue_upload(catalog::NewUpload{
        path, p.filename().string(), ext, static_cast<std::int64_t>(std::filesystem::file_size(p)), event_id,
        "Shoot", "batch-1", album});
    EXPECT_TRUE(queued && *queued);
    auto jobs = catalog->list_jobs();
    return jobs->back().id;
  }

  // A queued job for the file as the importer makes it, with its identity.
  std::string import_file(const std::string& path) {
    auto created = ingest::ingest_file(*catalog, path, {event_id, "Shoot", std::nullopt}, "batch-1");
    EXPECT_TRUE(created && *created) << (created ? "not created" : created.error().to_string());
    return catalog->list_jobs()->back().id;
  }

  // Claims the job, which must be `id`, and runs it to its outcome on a thread of its own.
  std::future<void> start_job(const std::string& id) {
    auto claimed = catalog->claim_next_job();
    if (!claimed || !*claimed || (*claimed)->id != id) {
      ADD_FAILURE() << "job " << id << " is not the one due";
      return std::async(std::launch::deferred, [] {});
    }
    return std::async(std::launch::async, [this, job = std::move(**claimed)]() mutable {
      run_upload_job(engine, std::move(job), *engine.manager->slots().try_acquire());
    });
  }

  catalog::ClaimedJob claim() {
    auto claimed = catalog->claim_next_job();
    EXPECT_TRUE(claimed && *claimed);
    return **claimed;
  }

  catalog::QueueJob job(const std::string& id) {
    auto jobs = catalog->list_jobs();
    for (auto& j : *jobs) {
      if (j.id == id) return j;
    }
    ADD_FAILURE() << "no job " << id;
    return {};
  }

  int job_pct(const std::string& id) { return job(id).pct; }

  // One column of the job's row, as text.
  std::string column(const std::string& id, const std::string& name) {
    std::string out = "?";
    auto db = catalog::sql::Database::open(folder.path() / "catalog.sqlite");
    EXPECT_TRUE(db);
    (void)db->query_first("SELECT COALESCE(CAST(" + name + " AS TEXT), 'NULL') FROM upload_jobs WHERE id = ?1",
                          [&](const catalog::sql::Statement& row) -> core::Result<int> {
                            out = *row.text(0);
                            return 0;
                          },
                          id);
    return out;
  }

  template <class F>
  static bool wait_until(F done, std::chrono::milliseconds limit = 10s) {
    return testkit::eventually(done, limit, 2ms);
  }

  standin::UploadState& storage() { return server.state<standin::UploadState>(); }

  // Requests whose path matches the pattern, in order.
  std::vector<standin::Request> requests_matching(const std::string& method, const std::string& pattern) {
    std::vector<standin::Request> out;
    std::regex re(pattern);
    for (auto& r : server.requests()) {
      if (r.method == method && std::regex_match(r.path, re)) out.push_back(std::move(r));
    }
    return out;
  }

  testkit::ServiceRig rig;
  standin::Server& server = rig.server;
  standin::AuthUser user;
  std::shared_ptr<api::ApiClient> client;
  testkit::TempDir folder{"fennick-upload"};
  std::shared_ptr<runtime::ManualClock> clock =
      std::make_shared<runtime::ManualClock>(std::chrono::system_clock::now());
  std::shared_ptr<catalog::Catalog> catalog;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  Engine engine;
  std::string event_id;
};

}  // namespace fennick::upload::testing
