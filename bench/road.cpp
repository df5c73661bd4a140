// The whole road from card to gallery: import a folder of photos into a
// fresh catalog and upload every one through the engine as the program runs
// it (production concurrency, progress events written out as text for the
// page), against a plain client doing the same three requests per file
// (upload-url, PUT of the file, completion) from one process with as many
// worker threads, each with one kept-alive libcurl handle, to the same
// stand-in (a child process that hashes and drops the bodies, so its disk
// never sets the pace). Ours and the plain client alternate round by round;
// each figure is the median.
//
// Sets: 200, 2,000 and 20,000 small JPEGs (50 to 120 KB) and 2,000 photos of
// 2 to 5 MB, then how our cost per small file grows from 200 to 20,000 files.
// FENNICK_BENCH_ROUNDS (default 5) rounds after one warm-up round of each;
// the 20,000-file set runs FENNICK_BENCH_ROAD_LONG_ROUNDS (default 3) rounds
// and no warm-up, and says so in its row. FENNICK_BENCH_ROAD_SETS (e.g.
// "200,2000") runs only the sets named by file count ("2000p": the photos).
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

namespace {

using namespace fennick;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

struct Set {
  std::string key;    // how FENNICK_BENCH_ROAD_SETS names it
  std::string label;  // what the row calls the files
  int files = 0;
  std::uint32_t min_bytes = 0, max_bytes = 0;
  int rounds = 0;
  bool warm_up = true;
};

// `count` JPEG-shaped files (start and end markers around noise) of
// `min_bytes` to `max_bytes`, written before anything is timed.
void make_photos(const stdfs::path& folder, const Set& set) {
  stdfs::create_directories(folder);
  std::mt19937_64 random(31);
  std::string bytes;
  for (int i = 0; i < set.files; ++i) {
    bytes.resize(set.min_bytes + random() % (set.max_bytes - set.min_bytes + 1));
    for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
      std::uint64_t v = random();
      std::memcpy(bytes.data() + j, &v, 8);
    }
    std::memcpy(bytes.data(), "\xFF\xD8\xFF\xE0", 4);
    bytes[bytes.size() - 2] = '\xFF';
    bytes[bytes.size() - 1] = '\xD9';
    std::ofstream(folder / ("IMG_" + std::to_string(10000 + i) + ".jpg"), std::ios::binary) << bytes;
  }
}

std::vector<stdfs::path> files_in(const stdfs::path& folder) {
  std::vector<stdfs::path> files;
  for (const auto& entry : stdfs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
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

std::size_t keep_text(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One worker of the plain client: a libcurl handle kept for every request it
// makes, so its connection to the stand-in stays open between files.
class PlainClient {
 public:
  PlainClient(const bench::Service& service, const std::string& event)
      : handle_(curl_easy_init()), media_(service.base + "/events/" + event + "/media/") {
    auth_ = curl_slist_append(nullptr, ("Authorization: Bearer " + service.token).c_str());
    // As our client does: no wait for "100 Continue" before a body.
    put_headers_ = curl_slist_append(nullptr, "Content-Type: image/jpeg");
    put_headers_ = curl_slist_append(put_headers_, "Expect:");
  }
  ~PlainClient() {
    curl_slist_free_all(auth_);
    curl_slist_free_all(put_headers_);
    curl_easy_cleanup(handle_);
  }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  bool send(const stdfs::path& photo) {
    auto presign = post(media_ + "upload-url?media_type=photo&extension=jpg&original_filename=" +
                        photo.filename().string());
    auto answer = nlohmann::json::parse(presign.value_or(""), nullptr, false);
    if (!answer.is_object() || !answer.contains("upload_url") || !answer.contains("media_id")) {
      std::fprintf(stderr, "road: upload-url gave no URL: %s\n", presign.value_or("(failed)").c_str());
      return false;
    }
    const auto size = stdfs::file_size(photo);
    if (!put(answer["upload_url"].get<std::string>(), photo, size)) return false;
    return post(media_ + std::to_string(answer["media_id"].get<std::int64_t>()) +
                "/complete?file_size=" + std::to_string(size) + "&total_count=1")
        .has_value();
  }

 private:
  // The answer's body when the status is 2xx.
  std::optional<std::string> finish(std::string& body) {
    long status = 0;
    if (curl_easy_perform(handle_) != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      std::fprintf(stderr, "road: status %ld: %s\n", status, body.c_str());
      return std::nullopt;
    }
    return body;
  }

  std::optional<std::string> post(const std::string& url) {
    std::string body;
    curl_easy_reset(handle_);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, auth_);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, keep_text);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body);
    return finish(body);
  }

  bool put(const std::string& url, const stdfs::path& photo, std::uintmax_t size) {
    std::FILE* file = std::fopen(photo.c_str(), "rb");
    if (!file) return false;
    std::string body;
    curl_easy_reset(handle_);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle_, CURLOPT_READDATA, file);
    curl_easy_setopt(handle_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, put_headers_);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, keep_text);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body);
    bool sent = finish(body).has_value();
    std::fclose(file);
    return sent;
  }

  CURL* handle_;
  std::string media_;
  curl_slist* auth_ = nullptr;
  curl_slist* put_headers_ = nullptr;
};

// The reference: `workers` threads with a handle each sharing the files.
// Seconds, or none when a request failed.
std::optional<double> plain_client(const bench::Service& service, const std::string& event,
                                   const std::vector<stdfs::path>& photos, unsigned workers) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  auto start = Clock::now();
  std::vector<std::thread> loops;
  for (unsigned w = 0; w < workers; ++w) {
    loops.emplace_back([&] {
      PlainClient client(service, event);
      for (std::size_t i; (i = next++) < photos.size() && !failed;) {
        if (!client.send(photos[i])) failed = true;
      }
    });
  }
  for (auto& loop : loops) loop.join();
  if (failed) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Medians {
  double ours = 0, reference = 0;  // files per second
};

// One set: its files made, then ours and the plain client in turn, each
// round on events of their own. None when a run failed.
std::optional<Medians> run_set(const Set& set, const stdfs::path& dir, unsigned concurrency) {
  const stdfs::path card = dir / ("card-" + set.key);
  make_photos(card, set);
  const auto photos = files_in(card);
  const int first = set.warm_up ? -1 : 0;
  bench::Service service = bench::start_service(2 * (set.rounds - first), bench::Bodies::Discarded);
  std::vector<double> mine, theirs;
  bool ok = true;
  for (int round = first; round < set.rounds && ok; ++round) {
    const auto slot = static_cast<std::size_t>(2 * (round - first));
    auto a = ours(service, service.events[slot], card, dir / ("catalog-" + set.key + std::to_string(slot) + ".sqlite"),
                  set.files);
    auto b = plain_client(service, service.events[slot + 1], photos, concurrency);
    std::fprintf(stderr, "road %s round %d: ours %.2f s, plain client %.2f s\n", set.key.c_str(), round,
                 a.value_or(-1), b.value_or(-1));
    if (!a || !b) {
      std::fprintf(stderr, "road: %s failed\n", a ? "the plain client" : "our upload");
      ok = false;
    } else if (round >= 0) {
      mine.push_back(set.files / *a);
      theirs.push_back(set.files / *b);
    }
  }
  close(service.keep_alive);
  waitpid(service.pid, nullptr, 0);
  stdfs::remove_all(card);
  if (!ok) return std::nullopt;
  return Medians{bench::median_of(mine), bench::median_of(theirs)};
}

bool wanted(const std::string& key) {
  const char* only = std::getenv("FENNICK_BENCH_ROAD_SETS");
  if (!only) return true;
  const std::string list = std::string(",") + only + ",";
  return list.find("," + key + ",") != std::string::npos;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int rounds = env_int("FENNICK_BENCH_ROUNDS", 5);
  const int long_rounds = env_int("FENNICK_BENCH_ROAD_LONG_ROUNDS", 3);
  constexpr std::uint32_t kSmallMin = 50'000, kSmallMax = 120'000;
  const std::vector<Set> sets = {
      {"200", "small JPEGs", 200, kSmallMin, kSmallMax, rounds, true},
      {"2000", "small JPEGs", 2'000, kSmallMin, kSmallMax, rounds, true},
      {"20000", "small JPEGs", 20'000, kSmallMin, kSmallMax, long_rounds, false},
      {"2000p", "photos of 2-5 MB", 2'000, 2'000'000, 5'000'000, rounds, true},
  };
  std::random_device rd;
  const stdfs::path dir = stdfs::temp_directory_path() / ("fennick-bench-road-" + std::to_string(rd()));
  const unsigned concurrency = upload::UploadOptions{}.concurrency;

  std::map<std::string, Medians> done;
  int status = 0;
  for (const Set& set : sets) {
    if (!wanted(set.key)) continue;
    auto medians = run_set(set, dir, concurrency);
    if (!medians) {
      status = 1;
      continue;
    }
    done[set.key] = *medians;
    std::string metric = "import + upload " + std::to_string(set.files) + " " + set.label + ", " +
                         std::to_string(concurrency) + " at once (plain libcurl client: upload-url + PUT + complete";
    if (!set.warm_up) metric += ", " + std::to_string(set.rounds) + " rounds, no warm-up";
    bench::print_row(metric + ")", medians->ours, medians->reference, "files/s");
  }
  // Cost per file is the inverse of the rate: milliseconds a file at 20,000
  // against the same at 200, ours and the plain client's.
  if (done.contains("200") && done.contains("20000")) {
    bench::print_row("road cost per small file, ours: 20,000 files (200 files)", 1000 / done["20000"].ours,
                     1000 / done["200"].ours, "ms");
    bench::print_row("road cost per small file, plain client: 20,000 files (200 files)",
                     1000 / done["20000"].reference, 1000 / done["200"].reference, "ms");
  }
  stdfs::remove_all(dir);
  curl_global_cleanup();
  return status;
}
