// Downloads into a folder beside curl fetching the same links from the same
// stand-in in the same run: 64 files of 32 MiB through download_selected
// (pacing off) and one 2 GiB file through download_url_to; throughput and the
// resident memory each adds, medians of five rounds in which curl and ours
// alternate. The stand-in runs in a child process, so its
// buffers are not counted as ours.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_client.hpp"
#include "bench_row.hpp"
#include "data/data_commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/credentials/store.hpp"
#include "standin/account_routes.hpp"
#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 64;
constexpr std::uint64_t kFileBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t kBigBytes = std::uint64_t{2} << 30;
constexpr double kMiB = 1024.0 * 1024.0;

// A body file of `size` bytes of a fixed pattern, written in 1 MiB pieces.
std::shared_ptr<const fennick::standin::BodyFile> pattern_file(std::uint64_t size) {
  auto file = fennick::standin::BodyFile::create();
  std::string piece = fennick::standin::medium_bytes(7, 1 << 20);
  for (std::uint64_t left = size; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    file->append(piece.data(), n);
    left -= n;
  }
  return file;
}

// The child: the stand-in with a signed-in photographer, one event with
// kFiles media, their links and one big link. Tells the parent what it needs
// on `out` and serves until `in` closes.
[[noreturn]] void serve(int out, int in) {
  fennick::standin::Server server;
  fennick::standin::install_service(server);
  server.start();
  fennick::standin::AuthUser user;
  json world = {{"base", server.base_url()}, {"token", server.state<fennick::standin::AuthState>().issue_access(user)}};
  {
    auto& events = server.state<fennick::standin::EventsState>();
    std::lock_guard lock(events.mutex);
    world["event"] = events.create_event(user.id, {{"name", "Bench"}});
    auto small = pattern_file(kFileBytes);
    for (std::size_t i = 0; i < kFiles; ++i) {
      auto id = *events.add_media(world["event"], "IMG_" + std::to_string(i) + ".JPG", "photo", kFileBytes);
      world["items"].push_back({{"media_id", id},
                                {"url", fennick::standin::serve_file(server, "f" + std::to_string(i), small)},
                                {"filename", "IMG_" + std::to_string(i) + ".JPG"}});
    }
  }
  world["big"] = fennick::standin::serve_file(server, "big.zip", pattern_file(kBigBytes));
  std::string line = world.dump() + "\n";
  (void)!::write(out, line.data(), line.size());
  char byte;
  while (::read(in, &byte, 1) > 0) {
  }
  server.stop();
  ::_exit(0);
}

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::stoull(line.substr(std::string(key).size()));
  }
  return 0;
}

struct Run {
  double seconds = 0;
  double added_mib = 0;  // resident memory added at the peak
};

// Runs `work` and measures it; the peak is reset first (clear_refs 5).
template <class F>
Run measured(F&& work) {
  const std::uint64_t before = status_kib("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  auto start = Clock::now();
  work();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.added_mib = static_cast<double>(status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:"))) / 1024.0;
  return run;
}

// Each file in `dir` flushed to disk, as ours are before they take their name.
double flush_seconds(const fs::path& dir) {
  auto start = Clock::now();
  for (const auto& entry : fs::directory_iterator(dir)) {
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fdatasync(fd);
      ::close(fd);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// curl fetching the links into `dir` in one process (one connection), with
// its own peak resident memory.
Run curl(const std::vector<std::string>& urls, const fs::path& dir) {
  std::vector<std::string> args = {"curl", "-s", "--fail"};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    args.push_back("-o");
    args.push_back((dir / ("c" + std::to_string(i))).string());
    args.push_back(urls[i]);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::execvp("curl", argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.added_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  return run;
}

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("fennick-bench-" + name + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

fennick::lib::Answer call(fennick::lib::Dispatcher& dispatcher, const std::string& name, json args) {
  std::promise<fennick::lib::Answer> answer;
  dispatcher.invoke_handler(
      fennick::lib::Invocation{name, std::move(args), "main", [&](fennick::lib::Answer a) { answer.set_value(std::move(a)); }});
  return answer.get_future().get();
}

constexpr int kRounds = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One round: curl, then ours, each into a fresh folder removed afterwards.
struct Round {
  Run curl, ours;
  double curl_flushed = 0;  // curl's time plus flushing each of its files
};

Round round_of(const std::string& label, const std::vector<std::string>& urls,
               const std::function<std::string(const fs::path&)>& ours_work) {
  Round round;
  fs::path ours_dir = fresh_dir("ours"), curl_dir = fresh_dir("curl");
  round.curl = curl(urls, curl_dir);
  round.curl_flushed = round.curl.seconds + flush_seconds(curl_dir);
  std::string failure;
  round.ours = measured([&] { failure = ours_work(ours_dir); });
  if (!failure.empty()) std::fprintf(stderr, "%s failed: %s\n", label.c_str(), failure.c_str());
  fs::remove_all(ours_dir);
  fs::remove_all(curl_dir);
  return round;
}

// Our command (which gives a failure text, empty when all went well) against
// curl over the same links, alternating for kRounds; prints the medians.
void compare(const std::string& label, std::uint64_t bytes, const std::vector<std::string>& urls,
             const std::function<std::string(const fs::path&)>& ours_work) {
  const double mib = static_cast<double>(bytes) / kMiB;
  std::vector<double> ours_rate, curl_rate, flushed_rate, ours_mib, curl_mib;
  for (int i = 0; i < kRounds; ++i) {
    Round r = round_of(label, urls, ours_work);
    ours_rate.push_back(mib / r.ours.seconds);
    curl_rate.push_back(mib / r.curl.seconds);
    flushed_rate.push_back(mib / r.curl_flushed);
    ours_mib.push_back(r.ours.added_mib);
    curl_mib.push_back(r.curl.added_mib);
  }
  fennick::bench::print_row(label + " throughput (vs curl to page cache)", median(ours_rate), median(curl_rate),
                            "MiB/s");
  // Ours reach the disk before they are named; curl leaves them in the page cache.
  fennick::bench::print_row(label + " throughput (vs curl, then each file flushed)", median(ours_rate),
                            median(flushed_rate), "MiB/s");
  fennick::bench::print_row(label + " peak RSS added (vs curl's whole RSS)", median(ours_mib), median(curl_mib),
                            "MiB");
}

}  // namespace

int main() {
  int to_parent[2], to_child[2];
  if (::pipe(to_parent) != 0 || ::pipe(to_child) != 0) return 1;
  // Forked before this process starts any thread.
  if (::fork() == 0) {
    ::close(to_parent[0]);
    ::close(to_child[1]);
    serve(to_parent[1], to_child[0]);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);
  std::string line;
  for (char c; ::read(to_parent[0], &c, 1) == 1 && c != '\n';) line += c;
  json world = json::parse(line);

  fennick::api::ApiOptions options;
  options.base_url = world["base"];
  options.credentials = std::make_shared<fennick::credentials::MemoryStore>();
  auto client = *fennick::api::ApiClient::create(std::move(options));
  client->store_session_tokens(world["token"], std::nullopt);
  auto state = std::make_shared<fennick::lib::AppState>();
  state->api = client;
  fennick::data::DownloadTimings timings;
  timings.spacing = std::chrono::milliseconds(0);  // the service's pacing is not what is measured
  fennick::lib::Dispatcher dispatcher(fennick::data::data_commands(timings));
  dispatcher.manage(state);

  std::vector<std::string> urls;
  for (const auto& item : world["items"]) urls.push_back(item["url"]);
  compare("download_selected 64x32 MiB", kFiles * kFileBytes, urls, [&](const fs::path& dir) {
    auto got = call(dispatcher, "download_selected",
                    {{"eventId", world["event"]}, {"destDir", dir.string()}, {"items", world["items"]}});
    return got && (*got)["saved"] == kFiles ? std::string() : got ? got->dump() : got.error();
  });
  compare("download_url_to 2 GiB", kBigBytes, {world["big"]}, [&](const fs::path& dir) {
    auto got = call(dispatcher, "download_url_to", {{"url", world["big"]}, {"destDir", dir.string()}, {"filename", "big.zip"}});
    return got && (*got)["bytes"] == kBigBytes ? std::string() : got ? got->dump() : got.error();
  });
  dispatcher.manage(nullptr);
  state.reset();
  client.reset();
  ::close(to_child[1]);
  ::wait(nullptr);
  return 0;
}
