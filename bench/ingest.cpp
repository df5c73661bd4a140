// Import and local media against the tools a user would measure them by:
// scanning a 100,000-file tree against find with the same name filters (warm
// cache), importing 20,000 and 100,000 files with the queue's progress events
// as the program sends them against the sqlite3 shell running the same
// statements, the cost of one progress event at 100,000 queued jobs against
// the same at 100, and previews of a 24-megapixel JPEG against vipsthumbnail
// and ImageMagick's convert. Ours runs as a whole command (this program
// started again in one of its worker modes), alternating with the tool round
// by round; each figure is the median of five rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_process.hpp"
#include "bench_row.hpp"
#include "catalog/catalog.hpp"
#include "core/emitter.hpp"
#include "ingest/import.hpp"
#include "ingest/preview.hpp"
#include "ingest/scan.hpp"
#include "platform/image/image.hpp"
#include "upload/progress.hpp"
#include "upload/upload_manager.hpp"

extern char** environ;

using fennick::bench::median_of;
using fennick::bench::run_quietly;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path own_path() { return fs::read_symlink("/proc/self/exe"); }

constexpr int kRounds = 5;
double timed_ms(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Medians {
  double ours = 0;
  std::optional<double> reference;  // none when the tool failed or is missing
};

// Ours and the reference, each prepared afresh by `prepare(round)` and run as
// whole commands, alternately for kRounds after one warm-up round.
Medians alternate(const std::function<std::vector<std::string>(int)>& ours,
                  const std::function<std::vector<std::string>(int)>& reference,
                  const std::function<void(int)>& prepare = [](int) {}) {
  std::vector<double> mine, theirs;
  bool reference_works = true;
  for (int round = -1; round < kRounds; ++round) {
    prepare(round);
    bool done = true;
    double ms = timed_ms([&] { done = run_quietly(ours(round)); });
    if (!done) {
      // A figure for work that failed would mean nothing: the program fails.
      std::fprintf(stderr, "ingest: our %s failed\n", ours(round)[1].c_str());
      std::exit(1);
    }
    if (round >= 0) mine.push_back(ms);
    if (!reference_works) continue;
    bool ok = true;
    ms = timed_ms([&] { ok = run_quietly(reference(round)); });
    reference_works = ok;
    if (round >= 0) theirs.push_back(ms);
  }
  Medians out{median_of(mine), std::nullopt};
  if (reference_works) out.reference = median_of(theirs);
  return out;
}

// A reference tool may be missing here: its row says so instead of a ratio.
void row_or_missing(const std::string& metric, double ours, std::optional<double> reference, const std::string& tool) {
  if (reference) {
    fennick::bench::print_row(metric, ours, *reference, "ms");
  } else {
    std::printf("BENCH\t%s\t%.3g ms\t%s not available\t-\n", metric.c_str(), ours, tool.c_str());
    std::fflush(stdout);
  }
}

const std::vector<std::string> kExtensions = {"jpg", "jpeg", "png", "mp4", "mov", "m4v", "cr3", "cr2", "nef",
                                              "arw", "dng", "raf", "orf", "rw2", "pef", "srw", "3fr"};

// `files` empty files in folders of 1,000: mostly photos, some raw files and
// videos, and sidecars and text files the filters leave out.
std::vector<std::string> make_tree(const fs::path& root, int files) {
  static const char* kinds[] = {"jpg", "JPG", "jpg", "CR3", "jpg", "mp4", "xmp", "jpg", "NEF", "txt"};
  std::vector<std::string> made;
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / ("card" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::string path = (folder / ("IMG_" + std::to_string(i) + "." + kinds[i % 10])).string();
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "x", 1);
      ::close(fd);
    }
    made.push_back(path);
  }
  return made;
}

void bench_scan(const fs::path& dir) {
  const fs::path root = dir / "scan";
  make_tree(root, 100'000);
  std::vector<std::string> find = {"find", root.string(), "-type", "f", "("};
  for (const auto& ext : kExtensions) {
    if (find.back() != "(") find.push_back("-o");
    find.insert(find.end(), {"-iname", "*." + ext});
  }
  find.insert(find.end(), {")", "-print"});
  const auto timed = alternate([&](int) { return std::vector<std::string>{own_path(), "--scan", root.string()}; },
                               [&](int) { return find; });
  row_or_missing("stage_paths, 100,000 files (find)", timed.ours, timed.reference, "find");
}

// What the window's emitter does at the least with each event the import
// sends: writes it out as text for the page.
class TextEvents : public fennick::core::Emitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    bytes_ += event.size() + payload.dump().size();
    ++count_;
  }
  std::size_t count() const { return count_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
  std::size_t count_ = 0;
};

// The import's queue signals as the program wires them: every fourth job asks
// for a throttled progress event read from the catalog, the end forces one.
fennick::ingest::QueueSignals progress_signals(const std::shared_ptr<fennick::catalog::Catalog>& catalog,
                                               const std::shared_ptr<fennick::upload::UploadManager>& manager,
                                               const std::shared_ptr<TextEvents>& events) {
  return {.wake = {}, .publish_progress = [=](bool force) {
            fennick::upload::emit_upload_progress(*events, *catalog, *manager, force);
          }};
}

std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statements the catalog runs for each new file, with the values written
// in, on a catalog file made by the program (same schema and settings).
std::string reference_script(const std::vector<std::string>& paths) {
  const std::string now = sql_text("2026-01-01T00:00:00+00:00");
  std::string sql = "PRAGMA synchronous=NORMAL;\nPRAGMA foreign_keys=ON;\n";
  int n = 0;
  for (const auto& path : paths) {
    const std::string p = sql_text(path);
    const std::string asset = "(SELECT id FROM assets WHERE abs_path = " + p + ")";
    sql += "INSERT INTO assets (abs_path, filename, ext, size_bytes, content_md5, event_id, event_name, batch_id, "
           "created_at) VALUES (" + p + ", " + sql_text(fs::path(path).filename().string()) +
           ", 'jpg', 1, '', 'ev', 'Event', 'b', " + now +
           ") ON CONFLICT(abs_path) DO UPDATE SET size_bytes = excluded.size_bytes, batch_id = excluded.batch_id;\n";
    sql += "SELECT id FROM assets WHERE abs_path = " + p + ";\n";
    sql += "SELECT 1 FROM upload_jobs WHERE asset_id = " + asset +
           " AND event_id = 'ev' AND album_id IS NULL AND state IN ('pending', 'uploading', 'paused', 'failed') "
           "LIMIT 1;\n";
    sql += "INSERT INTO upload_jobs (id, asset_id, event_id, event_name, media_id, state, pct, error, retry_count, "
           "album_id, next_attempt_at, s3_uploaded, created_at, updated_at) VALUES ('job-" + std::to_string(n++) +
           "', " + asset + ", 'ev', 'Event', NULL, 'pending', 0, NULL, 0, NULL, NULL, 0, " + now + ", " + now + ");\n";
  }
  return sql;
}

// `files` files of one byte in folders of 1,000 under `root`.
std::vector<std::string> make_import_tree(const fs::path& root, int files) {
  std::vector<std::string> made;
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / ("card" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    made.push_back((folder / ("IMG_" + std::to_string(i) + ".jpg")).string());
    std::ofstream(made.back()) << "x";
  }
  return made;
}

void bench_import(const fs::path& dir, int files, const std::string& metric) {
  const fs::path root = dir / ("import" + std::to_string(files));
  const fs::path script = dir / "import.sql";
  std::ofstream(script) << reference_script(make_import_tree(root, files));
  // Each round starts both on an empty catalog file the program made.
  auto fresh_catalog = [&](const std::string& name) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dir / (name + suffix));
    (void)fennick::catalog::open_catalog(dir / name);
    return (dir / name).string();
  };
  auto ours_db = [](int round) { return "ours" + std::to_string(round + 1) + ".sqlite"; };
  auto theirs_db = [](int round) { return "theirs" + std::to_string(round + 1) + ".sqlite"; };
  const auto timed = alternate(
      [&](int round) {
        return std::vector<std::string>{own_path(), "--import", root.string(), (dir / ours_db(round)).string()};
      },
      [&](int round) {
        return std::vector<std::string>{"sh", "-c", "sqlite3 " + (dir / theirs_db(round)).string() + " < " +
                                                        script.string()};
      },
      [&](int round) {
        fresh_catalog(ours_db(round));
        fresh_catalog(theirs_db(round));
      });
  row_or_missing(metric, timed.ours, timed.reference, "sqlite3");
}

// The median cost of one forced progress event (read from the catalog and
// written out) on a queue of `jobs` pending jobs in three events, four of
// them uploading.
double progress_event_ms(const fs::path& dir, int jobs) {
  auto catalog = *fennick::catalog::open_catalog(dir / ("progress" + std::to_string(jobs) + ".sqlite"));
  (void)catalog->execute_for_tests(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(jobs) + ") "
      "INSERT INTO assets (abs_path, filename, ext, size_bytes, event_id, batch_id, created_at) "
      "SELECT '/card/IMG_' || i || '.jpg', 'IMG_' || i || '.jpg', 'jpg', 4000000, 'ev' || (i % 3), 'b', "
      "'2026-01-01T00:00:00Z' FROM n;"
      "INSERT INTO upload_jobs (id, asset_id, event_id, event_name, state, created_at, updated_at) "
      "SELECT 'job-' || id, id, event_id, 'Event', CASE WHEN id <= 4 THEN 'uploading' ELSE 'pending' END, "
      "created_at, created_at FROM assets;"
      "COMMIT;");
  auto signals =
      progress_signals(catalog, std::make_shared<fennick::upload::UploadManager>(), std::make_shared<TextEvents>());
  signals.progress(true);  // warm the statement cache and the pages
  std::vector<double> times;
  for (int i = 0; i < 21; ++i) times.push_back(timed_ms([&] { signals.progress(true); }));
  return median_of(std::move(times));
}

void bench_progress(const fs::path& dir) {
  const double small = progress_event_ms(dir, 100);
  const double large = progress_event_ms(dir, 100'000);
  fennick::bench::print_row("upload://progress event, 100,000 queued jobs (100 jobs)", large, small, "ms");
}

// A 6000 x 4000 photo with detail everywhere, as a camera writes it.
std::string make_photo(const fs::path& path) {
  fennick::image::Picture picture{6000, 4000, 3, std::vector<std::uint8_t>(6000ull * 4000 * 3)};
  std::mt19937 noise(7);
  for (std::size_t y = 0; y < 4000; ++y) {
    for (std::size_t x = 0; x < 6000; ++x) {
      auto* px = &picture.pixels[(y * 6000 + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / 6000 + noise() % 16);
      px[1] = static_cast<std::uint8_t>(y * 255 / 4000 + noise() % 16);
      px[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
    }
  }
  std::ofstream(path, std::ios::binary) << *fennick::image::encode_jpeg(picture, 90);
  return path.string();
}

void bench_preview(const fs::path& dir) {
  const std::string photo = make_photo(dir / "photo.jpg");
  const std::string out = (dir / "out.jpg").string();
  for (std::uint32_t box : {256u, 2560u}) {
    const std::string edge = std::to_string(box);
    const std::vector<std::string> ours = {own_path(), "--preview", photo, edge};
    std::vector<std::string> vips = {"vipsthumbnail", photo, "-s", edge, "-o", out + "[Q=75]"};
    std::vector<std::string> magick = {"convert", photo, "-thumbnail", edge + "x" + edge, "-quality", "75", out};
    const auto by_vips = alternate([&](int) { return ours; }, [&](int) { return vips; });
    row_or_missing("local_preview 24 MP, box " + edge + " (vipsthumbnail)", by_vips.ours, by_vips.reference,
                   "vipsthumbnail");
    // Only ImageMagick's own convert: another program of that name may stand in.
    const bool imagemagick = run_quietly({"sh", "-c", "convert -version | grep -q ImageMagick"});
    const auto by_magick = alternate([&](int) { return ours; },
                                     [&](int) { return imagemagick ? magick : std::vector<std::string>{"false"}; });
    row_or_missing("local_preview 24 MP, box " + edge + " (convert -thumbnail)", by_magick.ours,
                   by_magick.reference, "ImageMagick");
  }
}

}  // namespace

// The worker modes: one piece of ours as a whole command, as a user's tool
// would run. Exits non-zero when the work failed.
int worker(const std::vector<std::string>& args) {
  if (args[0] == "--scan" && args.size() == 2) return fennick::ingest::scan_paths({args[1]}).empty() ? 1 : 0;
  if (args[0] == "--preview" && args.size() == 3) {
    return fennick::ingest::render_preview_jpeg(args[1], static_cast<std::uint32_t>(std::stoul(args[2]))) ? 0 : 1;
  }
  if (args[0] == "--import" && args.size() == 3) {
    auto catalog = fennick::catalog::open_catalog(args[2]);
    if (!catalog) return 1;
    auto events = std::make_shared<TextEvents>();
    fennick::ingest::ImportContext context{*catalog, events, {}};
    context.signals = progress_signals(*catalog, std::make_shared<fennick::upload::UploadManager>(), events);
    auto result = fennick::ingest::ingest_paths(context, {args[1]}, {"ev", "Event", std::nullopt});
    std::fprintf(stderr, "import_paths queued %u files, %zu events, %zu bytes of events\n", result.queued,
                 events->count(), events->bytes());
    return result.queued > 0 ? 0 : 1;
  }
  return 2;
}

int main(int argc, char** argv) {
  if (argc > 1) return worker(std::vector<std::string>(argv + 1, argv + argc));
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("fennick-bench-ingest-" + std::to_string(rd()));
  fs::create_directories(dir);
  bench_scan(dir);
  bench_progress(dir);
  bench_import(dir, 20'000, "import_paths, 20,000 files, progress events included (sqlite3 shell)");
  bench_import(dir, 100'000, "import_paths, 100,000 files, progress events included (sqlite3 shell)");
  bench_preview(dir);
  fs::remove_all(dir);
  return 0;
}
