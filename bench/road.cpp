// The whole road for small photos: import a folder of small JPEGs into a
// fresh catalog and upload every one through the engine as the program runs
// it (production concurrency, progress events written out as text for the
// page), against a loop of curl commands doing upload-url + PUT + completion
// per file with the same concurrency, to the same stand-in (a child process).
// Ours and the loop alternate round by round; each figure is the median.
//
// FENNICK_BENCH_ROAD_FILES (default 200: the curl loop spawns three processes a
// file, and 2,000 files took minutes a round on a loaded machine) files of 16 to 32 KiB,
// FENNICK_BENCH_ROUNDS (default 5) rounds after one warm-up round of each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/api_client.hpp"
#include "bench_process.hpp"
#include "bench_row.hpp"
#include "catalog/catalog.hpp"
#include "core/emitter.hpp"
#include "ingest/import.hpp"
#include "platform/credentials/store.hpp"
#include "standin_child.hpp"
#include "upload/engine.hpp"
#include "upload/dispatcher.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"

extern char** environ;

namespace {

using namespace fennick;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// `count` JPEG-shaped files (start and end markers around noise) of 16 to 32 KiB.
std::vector<stdfs::path> make_photos(const stdfs::path& folder, int count) {
  stdfs::create_directories(folder);
  std::mt19937 random(31);
  std::vector<stdfs::path> made;
  for (int i = 0; i < count; ++i) {
    std::string bytes = "\xFF\xD8\xFF\xE0";
    bytes.resize(16 * 1024 + random() % (16 * 1024));
    for (std::size_t j = 4; j < bytes.size(); ++j) bytes[j] = static_cast<char>(random());
    bytes[bytes.size() - 2] = '\xFF';
    bytes[bytes.size() - 1] = '\xD9';
    made.push_back(folder / ("IMG_" + std::to_string(10000 + i) + ".jpg"));
    std::ofstream(made.back(), std::ios::binary) << bytes;
  }
  return made;
}

// What the window's emitter does at the least with each event: writes it out
// as text for the page.
class TextEvents : public core::Emitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    bytes_ += event.size() + payload.dump().size();
  }
  std::size_t bytes() const { return bytes_.load(); }

 private:
  std::atomic<std::size_t> bytes_ = 0;
};

bool all_settled(catalog::Catalog& catalog, int files) {
  auto snapshot = catalog.queue_snapshot();
  if (!snapshot) return false;
  const auto& totals = snapshot->totals;
  return totals.total >= static_cast<std::uint64_t>(files) && totals.queued == 0 && totals.uploading == 0;
}

// Ours: the program's import into a fresh catalog with the engine already
// running, until every job is done. Seconds, or none when a job failed.
std::optional<double> ours(const bench::Service& service, const std::string& event, const stdfs::path& photos,
                           const stdfs::path& catalog_file, int files) {
  api::ApiOptions options;
  options.base_url = service.base;
  options.credentials = std::make_shared<credentials::MemoryStore>();
  auto client = *api::ApiClient::create(std::move(options));
  client->store_session_tokens(service.token, std::nullopt);
  auto catalog = *catalog::open_catalog(catalog_file);
  auto manager = std::make_shared<upload::UploadManager>();
  auto events = std::make_shared<TextEvents>();
  manager->session_on();

  auto start = Clock::now();
  upload::start_upload_workers(upload::Engine{catalog, client, manager, events});
  ingest::ImportContext context{catalog, events, {}};
  context.signals.wake = [manager] { manager->wake(); };
  context.signals.publish_progress = [=](bool force) { upload::emit_upload_progress(*events, *catalog, *manager, force); };
  auto imported = ingest::ingest_paths(context, {photos.string()}, {event, "Bench", std::nullopt});
  while (!all_settled(*catalog, files)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  manager->stop();
  while (manager->in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto snapshot = catalog->queue_snapshot();
  std::fprintf(stderr, "ours: %u queued, %llu done, %llu failed, %zu bytes of events, %.2f s\n", imported.queued,
               static_cast<unsigned long long>(snapshot->totals.done),
               static_cast<unsigned long long>(snapshot->totals.failed), events->bytes(), seconds);
  if (snapshot->totals.done != static_cast<std::uint64_t>(files)) return std::nullopt;
  return seconds;
}

// Runs `argv` and gives what it wrote to stdout; none when it failed.
std::optional<std::string> run_capture(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// One file the way a shell script would send it: three curl commands.
bool curl_one(const bench::Service& service, const std::string& event, const stdfs::path& photo) {
  const std::string auth = "Authorization: Bearer " + service.token;
  const std::string media = service.base + "/events/" + event + "/media/";
  auto presign = run_capture({"curl", "-s", "-f", "-X", "POST", "-H", auth, "-H", "Content-Length: 0",
                              media + "upload-url?media_type=photo&extension=jpg&original_filename=" +
                                  photo.filename().string()});
  auto answer = nlohmann::json::parse(presign.value_or(""), nullptr, false);
  if (!answer.is_object() || !answer.contains("upload_url")) {
    std::fprintf(stderr, "road: upload-url gave no URL: %s\n", presign.value_or("(curl failed)").c_str());
    return false;
  }
  const std::string id = std::to_string(answer["media_id"].get<std::int64_t>());
  if (!bench::run_quietly({"curl", "-s", "-f", "-H", "Content-Type: image/jpeg", "-T", photo.string(),
                           answer["upload_url"].get<std::string>()})) {
    std::fprintf(stderr, "road: curl -T failed\n");
    return false;
  }
  return run_capture({"curl", "-s", "-f", "-X", "POST", "-H", auth, "-H", "Content-Length: 0",
                      media + id + "/complete?file_size=" + std::to_string(stdfs::file_size(photo)) + "&total_count=1"})
      .has_value();
}

// The reference: `workers` loops of curl commands sharing the files. Seconds,
// or none when a command failed.
std::optional<double> curl_loop(const bench::Service& service, const std::string& event,
                                const std::vector<stdfs::path>& photos, unsigned workers) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  auto start = Clock::now();
  std::vector<std::thread> loops;
  for (unsigned w = 0; w < workers; ++w) {
    loops.emplace_back([&] {
      for (std::size_t i; (i = next++) < photos.size() && !failed;) {
        if (!curl_one(service, event, photos[i])) failed = true;
      }
    });
  }
  for (auto& loop : loops) loop.join();
  if (failed) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const int files = env_int("FENNICK_BENCH_ROAD_FILES", 200);
  const int rounds = env_int("FENNICK_BENCH_ROUNDS", 5);
  // Every run gets an event of its own, so no run's duplicate check sees another's media.
  bench::Service service = bench::start_service(2 * (rounds + 1));
  std::random_device rd;
  const stdfs::path dir = stdfs::temp_directory_path() / ("fennick-bench-road-" + std::to_string(rd()));
  const auto photos = make_photos(dir / "card", files);
  const unsigned concurrency = upload::UploadOptions{}.concurrency;

  std::vector<double> mine, theirs;
  int status = 0;
  for (int round = -1; round < rounds; ++round) {
    const auto slot = static_cast<std::size_t>(2 * (round + 1));
    auto a = ours(service, service.events[slot], dir / "card", dir / ("catalog" + std::to_string(slot) + ".sqlite"),
                  files);
    auto b = curl_loop(service, service.events[slot + 1], photos, concurrency);
    if (!a || !b) {
      std::fprintf(stderr, "road: %s failed\n", a ? "the curl loop" : "our upload");
      status = 1;
      break;
    }
    if (round < 0) continue;  // warm-up
    mine.push_back(files / *a);
    theirs.push_back(files / *b);
  }
  if (status == 0) {
    bench::print_row("import + upload " + std::to_string(files) + " small JPEGs, " + std::to_string(concurrency) +
                         " at once (curl loop: upload-url + PUT + complete)",
                     bench::median_of(mine), bench::median_of(theirs), "files/s");
  }
  close(service.keep_alive);
  waitpid(service.pid, nullptr, 0);
  stdfs::remove_all(dir);
  return status;
}
