// Upload throughput, CPU and memory against `curl -T` of the same file to
// the same storage, in the same run: one file in a single PUT and one in
// parts (4 at a time). The stand-in runs in a child process so that its
// memory and CPU are not counted as ours, and hashes and drops the bodies
// (lengths and ETags still checked): written to its disk they would cap every
// figure at what that disk takes. Beside the rows, what four curls at once
// reach against one: the most any client can show over one curl here.
//
// Sizes: FENNICK_BENCH_SINGLE_MIB (default 256) and FENNICK_BENCH_MULTI_MIB (1024);
// FENNICK_BENCH_ROUNDS (5) runs of each, ours and curl's in turn: both are limited by the one
// stand-in, so single runs differ by 15 % either way and the median needs five.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "api/api_client.hpp"
#include "api/records.hpp"
#include "api/responses.hpp"
#include "catalog/catalog.hpp"
#include "platform/credentials/store.hpp"
#include "standin_child.hpp"
#include "upload/engine.hpp"
#include "upload/job.hpp"
#include "upload/upload_manager.hpp"

extern char** environ;

namespace {

using namespace fennick;
using Clock = std::chrono::steady_clock;

void print_row(std::string_view metric, double ours, double reference, std::string_view unit) {
  std::printf("BENCH\t%.*s\t%.3g %.*s\t%.3g %.*s\t%.2fx\n", static_cast<int>(metric.size()), metric.data(), ours,
              static_cast<int>(unit.size()), unit.data(), reference, static_cast<int>(unit.size()), unit.data(),
              reference > 0 ? ours / reference : 0.0);
  std::fflush(stdout);
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM of this process in MiB.
double status_mib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The file is on disk before anything is timed: its write-back would
// otherwise slow whichever upload runs first.
std::string make_file(const std::filesystem::path& dir, const std::string& name, std::uint64_t mib) {
  auto path = dir / name;
  {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(mib);
    std::string chunk(1 << 20, '\0');
    for (std::uint64_t i = 0; i < mib; ++i) {
      for (std::size_t j = 0; j + 8 <= chunk.size(); j += 8) {
        std::uint64_t v = random();
        std::memcpy(chunk.data() + j, &v, 8);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return path.string();
}

struct Run {
  double seconds = 0;
  double cpu = 0;
  double peak_mib = 0;  // our peak RSS above idle, or curl's max RSS
};

// One job of the file through the engine's own road (single or parts).
Run ours(const upload::Engine& engine, const std::string& event, const std::string& path, std::uint64_t bytes) {
  std::filesystem::path p(path);
  (void)engine.catalog->enqueue_upload(catalog::NewUpload{path, p.filename().string(), p.extension().string().substr(1),
                                                          static_cast<std::int64_t>(bytes), event, "Bench", "b", {}});
  auto job = **engine.catalog->claim_next_job();
  double idle = status_mib("VmRSS");
  reset_peak_rss();
  double cpu0 = cpu_seconds(RUSAGE_SELF);
  auto t0 = Clock::now();
  run_upload_job(engine, job, *engine.manager->slots().try_acquire());
  Run r{std::chrono::duration<double>(Clock::now() - t0).count(), cpu_seconds(RUSAGE_SELF) - cpu0,
        status_mib("VmHWM") - idle};
  auto jobs = engine.catalog->list_jobs();
  if (jobs->back().state != "done") {
    std::fprintf(stderr, "upload failed: %s\n", jobs->back().error.value_or("?").c_str());
    std::exit(1);
  }
  return r;
}

// curl -T of the same file to a presigned URL of the same storage.
Run curl_put(api::ApiClient& api, const std::string& event, const std::string& path) {
  auto url_path = api::api_path("/events/{}/media/upload-url", {event});
  auto answer = api.send_authorized(api::upload_url_request(
      api.url(*url_path), {{"media_type", "video"}, {"extension", "mp4"}, {"original_filename", "curl.mp4"}}));
  auto presign = api::decode_body<api::PresignResponse>(*answer);
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null", "-T", path, presign->upload_url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r{std::chrono::duration<double>(Clock::now() - t0).count(), cpu_seconds(RUSAGE_CHILDREN) - cpu0,
        usage.ru_maxrss / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed: %d\n", status);
    std::exit(1);
  }
  return r;
}

// `count` curl -T of the same file at once, each to a URL of its own; the
// seconds until the last ends.
Run curls_at_once(api::ApiClient& api, const std::string& event, const std::string& path, int count) {
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < count; ++i) {
    auto url_path = api::api_path("/events/{}/media/upload-url", {event});
    auto answer = api.send_authorized(api::upload_url_request(
        api.url(*url_path), {{"media_type", "video"}, {"extension", "mp4"}, {"original_filename", "curl.mp4"}}));
    auto presign = api::decode_body<api::PresignResponse>(*answer);
    commands.push_back({"curl", "-s", "-f", "-o", "/dev/null", "-T", path, presign->upload_url});
  }
  auto t0 = Clock::now();
  std::vector<pid_t> pids;
  for (auto& command : commands) {
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "curl failed: %d\n", status);
      std::exit(1);
    }
  }
  return Run{std::chrono::duration<double>(Clock::now() - t0).count(), 0, 0};
}

// Ours and curl's turn about, `rounds` times each, so that neither always
// goes first into a busy machine or a page cache the other warmed; each
// figure is the median of its rounds, the memory figure the largest.
struct Pair {
  Run ours, curl;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Ours, class Curl>
Pair alternate(int rounds, Ours run_ours, Curl run_curl) {
  std::vector<Run> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(run_ours());
    b.push_back(run_curl());
  }
  auto fold = [](const std::vector<Run>& runs) {
    std::vector<double> seconds, cpu;
    double peak = 0;
    for (const auto& r : runs) {
      seconds.push_back(r.seconds);
      cpu.push_back(r.cpu);
      peak = std::max(peak, r.peak_mib);
    }
    return Run{median(seconds), median(cpu), peak};
  };
  return {fold(a), fold(b)};
}

std::uint64_t env_mib(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::stoull(v) : fallback;
}

}  // namespace

int main() {
  const std::uint64_t single_mib = env_mib("FENNICK_BENCH_SINGLE_MIB", 256);
  const std::uint64_t multi_mib = env_mib("FENNICK_BENCH_MULTI_MIB", 1024);
  fennick::bench::Service service = fennick::bench::start_service(1, fennick::bench::Bodies::Discarded);
  const std::string& event = service.events.front();
  auto dir = std::filesystem::temp_directory_path() / ("fennick-bench-upload-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto single = make_file(dir, "single.mp4", single_mib);
  auto multi = make_file(dir, "multi.mp4", multi_mib);

  api::ApiOptions options;
  options.base_url = service.base;
  options.credentials = std::make_shared<credentials::MemoryStore>();
  auto client = *api::ApiClient::create(std::move(options));
  client->store_session_tokens(service.token, std::nullopt);
  auto catalog = *catalog::open_catalog(dir / "catalog.sqlite");
  struct Quiet : core::Emitter {
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
  };
  upload::Engine engine{catalog, client, std::make_shared<upload::UploadManager>(), std::make_shared<Quiet>()};
  // The program sends a file above 64 MiB in parts; the single-PUT row needs
  // the one-request road for its larger file.
  upload::UploadOptions one_request;
  one_request.multipart_threshold = std::numeric_limits<std::uint64_t>::max();
  upload::Engine single_engine{catalog, client, std::make_shared<upload::UploadManager>(one_request), engine.emitter};

  const int rounds = static_cast<int>(env_mib("FENNICK_BENCH_ROUNDS", 5));
  const double gib_single = single_mib / 1024.0, gib_multi = multi_mib / 1024.0;
  auto [a, b] = alternate(
      rounds, [&] { return ours(single_engine, event, single, single_mib << 20); },
      [&] { return curl_put(*client, event, single); });
  const std::string s = "upload " + std::to_string(single_mib) + " MiB single PUT: ";
  print_row(s + "throughput vs curl -T", single_mib / a.seconds, single_mib / b.seconds, "MiB/s");
  print_row(s + "CPU per GiB", a.cpu / gib_single, b.cpu / gib_single, "s");

  auto [c, d] = alternate(
      rounds, [&] { return ours(engine, event, multi, multi_mib << 20); },
      [&] { return curl_put(*client, event, multi); });
  const std::string m = "upload " + std::to_string(multi_mib) + " MiB in parts: ";
  print_row(m + "throughput vs curl -T", multi_mib / c.seconds, multi_mib / d.seconds, "MiB/s");
  print_row(m + "CPU per GiB", c.cpu / gib_multi, d.cpu / gib_multi, "s");
  print_row(m + "peak RSS above idle (curl: max RSS)", c.peak_mib, d.peak_mib, "MiB");

  // The ceiling: four curls of the single file at once against one curl of
  // the same bytes (the multipart file, one part of four the size).
  auto [e, f] = alternate(
      rounds, [&] { return curls_at_once(*client, event, single, 4); },
      [&] { return curl_put(*client, event, multi); });
  print_row("upload " + std::to_string(4 * single_mib) + " MiB: four curl -T at once vs one curl -T of " +
                std::to_string(multi_mib) + " MiB (the stand-in's ceiling)",
            4 * single_mib / e.seconds, multi_mib / f.seconds, "MiB/s");

  close(service.keep_alive);
  waitpid(service.pid, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
