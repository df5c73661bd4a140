// The engine killed at random instants and started again: every file still
// ends done, completed once at the service, byte for byte.
#include <random>

#include "upload/driver_process.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

class KillTest : public UploadTest {
 protected:
  pid_t start_driver() {
    pid_t pid = spawn_driver({"--api-base", server.base_url(), "--catalog", (folder.path() / "catalog.sqlite").string(),
                              "--access", access, "--multipart-threshold", "1048576", "--concurrency", "6",
                              "--min-part-size", "262144"});
    EXPECT_NE(pid, 0) << driver_path();
    return pid;
  }
  std::string access;
};

TEST_F(KillTest, EveryFileArrivesOnceWhateverInstantTheEngineDies) {
  access = server.state<standin::AuthState>().issue_access(user);
  storage().part_size = 256 * 1024;
  std::mt19937 random(20261217);
  std::map<std::string, std::string> sources;  // file name -> bytes
  for (int i = 0; i < 30; ++i) {
    // A third of the files go in parts (above 1 MiB), the rest in one request.
    std::size_t size = i % 3 == 0 ? std::uniform_int_distribution<std::size_t>(1 << 20, 3 << 20)(random)
                                  : std::uniform_int_distribution<std::size_t>(1, 900 * 1024)(random);
    std::string name = "shot" + std::to_string(i) + (i % 3 == 0 ? ".mp4" : ".jpg");
    sources[name] = pattern_bytes(size, i);
    std::ofstream(folder.path() / name, std::ios::binary) << sources[name];
    enqueue((folder.path() / name).string());
  }
  catalog.reset();  // the driver owns the file from here on
  engine = {};

  for (int round = 0; round < 10; ++round) {
    pid_t pid = start_driver();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
    kill(pid, SIGKILL);
    wait_exit(pid);
  }
  pid_t last = start_driver();
  int status = wait_exit(last);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto reopened = catalog::open_catalog(folder.path() / "catalog.sqlite");
  ASSERT_TRUE(reopened);
  auto jobs = (*reopened)->list_jobs();
  ASSERT_EQ(jobs->size(), 30u);
  std::map<std::string, int> completed_per_file;
  std::lock_guard lock(storage().mutex);
  for (const auto& [id, media] : storage().media) {
    EXPECT_LE(media.completions, 1) << id;
    if (media.completions == 0) continue;
    ++completed_per_file[media.filename];
    std::string stored;
    for (const auto& piece : media.object) stored += piece.all();
    EXPECT_EQ(stored, sources[media.filename]) << media.filename;
  }
  int repeats = 0;
  for (const auto& [id, media] : storage().media) repeats += media.completion_requests - media.completions;
  // What the kills cut short: media begun and never completed, completions sent again.
  RecordProperty("media_begun", static_cast<int>(storage().media.size()));
  RecordProperty("completions_repeated", repeats);
  for (const auto& job : *jobs) {
    EXPECT_EQ(job.state, "done") << job.filename << " " << job.error.value_or("");
    EXPECT_EQ(completed_per_file[job.filename], 1) << job.filename;
  }
}

}  // namespace
}  // namespace fennick::upload::testing
