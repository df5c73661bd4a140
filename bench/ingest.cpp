// Import and local media against the tools a user would measure them by:
// scanning a 100,000-file tree against find with the same name filters (warm
// cache), importing 20,000 files against the sqlite3 shell running the same
// statements in one run, and previews of a 24-megapixel JPEG against
// vipsthumbnail and ImageMagick's convert. Each figure is the median of
// several runs in this process; the tools are timed as whole commands.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_row.hpp"
#include "catalog/catalog.hpp"
#include "core/emitter.hpp"
#include "ingest/import.hpp"
#include "ingest/preview.hpp"
#include "ingest/scan.hpp"
#include "platform/image/image.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a command with its output thrown away; false when it cannot run or fails.
bool run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  // Warm the cache for both.
  (void)fennick::ingest::scan_paths({root.string()});
  run_quietly(find);
  std::size_t found = 0;
  double ours = median_ms(5, [&] { found = fennick::ingest::scan_paths({root.string()}).size(); });
  std::optional<double> reference;
  if (run_quietly(find)) reference = median_ms(5, [&] { run_quietly(find); });
  std::fprintf(stderr, "stage_paths found %zu files\n", found);
  row_or_missing("stage_paths, 100,000 files (find)", ours, reference, "find");
}

class NoEvents : public fennick::core::Emitter {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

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

void bench_import(const fs::path& dir) {
  const fs::path root = dir / "import";
  std::vector<std::string> files;
  for (int i = 0; i < 20'000; ++i) {
    fs::path folder = root / ("card" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    files.push_back((folder / ("IMG_" + std::to_string(i) + ".jpg")).string());
    std::ofstream(files.back()) << "x";
  }
  const fs::path script = dir / "import.sql";
  std::ofstream(script) << reference_script(files);
  auto fresh_catalog = [&](const std::string& name) {
    fs::remove(dir / name);
    fs::remove(dir / (name + "-wal"));
    fs::remove(dir / (name + "-shm"));
    return *fennick::catalog::open_catalog(dir / name);
  };
  int runs = 3, run = 0;
  std::uint32_t queued = 0;
  double ours = median_ms(runs, [&] {
    auto catalog = fresh_catalog("ours" + std::to_string(run++) + ".sqlite");
    fennick::ingest::ImportContext context{catalog, std::make_shared<NoEvents>(), {}};
    queued = fennick::ingest::ingest_paths(context, {root.string()}, {"ev", "Event", std::nullopt}).queued;
  });
  run = 0;
  std::optional<double> reference;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    // The shell starts on an empty catalog file the program made.
    std::string name = "theirs" + std::to_string(i) + ".sqlite";
    fresh_catalog(name).reset();
    auto start = Clock::now();
    bool ok = run_quietly({"sh", "-c", "sqlite3 " + (dir / name).string() + " < " + script.string()});
    if (!ok) break;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (times.size() == static_cast<std::size_t>(runs)) {
    std::sort(times.begin(), times.end());
    reference = times[times.size() / 2];
  }
  std::fprintf(stderr, "import_paths queued %u files\n", queued);
  row_or_missing("import_paths, 20,000 files (sqlite3 shell)", ours, reference, "sqlite3");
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
    double ours = median_ms(5, [&] { (void)fennick::ingest::render_preview_jpeg(photo, box); });
    std::vector<std::string> vips = {"vipsthumbnail", photo, "-s", edge, "-o", out + "[Q=75]"};
    std::vector<std::string> magick = {"convert", photo, "-thumbnail", edge + "x" + edge, "-quality", "75", out};
    std::optional<double> vips_ms, magick_ms;
    if (run_quietly(vips)) vips_ms = median_ms(5, [&] { run_quietly(vips); });
    // Only ImageMagick's own convert: another program of that name may stand in.
    if (run_quietly({"sh", "-c", "convert -version | grep -q ImageMagick"}) && run_quietly(magick)) {
      magick_ms = median_ms(5, [&] { run_quietly(magick); });
    }
    row_or_missing("local_preview 24 MP, box " + edge + " (vipsthumbnail)", ours, vips_ms, "vipsthumbnail");
    row_or_missing("local_preview 24 MP, box " + edge + " (convert -thumbnail)", ours, magick_ms, "ImageMagick");
  }
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("fennick-bench-ingest-" + std::to_string(rd()));
  fs::create_directories(dir);
  bench_scan(dir);
  bench_import(dir);
  bench_preview(dir);
  fs::remove_all(dir);
  return 0;
}
