// Start-up of the program beside a bare GTK + WebKitGTK program showing a
// static page as large as the program's interface, with the same compositing
// setting, both under the same X display: the time from launch until the
// window shows content (not just a background) on the screen, and the memory
// of all their processes (PSS summed) once idle; medians of five alternating
// runs after one warm-up each.
//
// "Content on the screen" is read back from the X server: the first grab of
// the window's area holding more distinct colours than a blank or half-drawn
// frame can have (text and pictures are anti-aliased), so the figure includes
// everything up to the pixels, compositing included. For the program that is
// its first screen: the sign-in screen (the bench starts it with no session).
//
// What the reference loads: it stands for a bare program showing a page of the
// same size as ours, so it serves, the way the program serves its interface,
// one module script as large as all of the interface's scripts together (the
// entry and every chunk) and a stylesheet as large as its styles. The program
// paints its first screen from the entry script alone and fetches the chunks
// after that paint; how much script each side fetches before its first
// content is printed beside the row, so the reader sees where the two differ.
//
// For experiments: FENNICK_BENCH_OURS_ENV and FENNICK_BENCH_REFERENCE_ENV add
// settings to one side; FENNICK_BENCH_BASELINE_PROGRAM names another build of
// the program, run as a third subject in every round (before and after a
// change, under the same load); FENNICK_BENCH_FIRST_FRAME names a folder where
// the frame counted as each subject's first content is saved (name.ppm).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_process.hpp"
#include "bench_row.hpp"
#include "standin/demo.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/site_pages.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kContentColours = 12;    // a blank or half-painted window has a handful
constexpr auto kLimit = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::seconds(4);  // before memory is read
constexpr auto kReapLimit = std::chrono::seconds(10);  // then what is left of a subject is killed
constexpr int kRemoveAttempts = 5;

fs::path own_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct ScreenGrab {
  Display* display = XOpenDisplay(nullptr);
  XShmSegmentInfo shm{};
  XImage* image = nullptr;
  int width = 0, height = 0;

  ScreenGrab() {
    if (!display) return;
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    image = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                            DefaultDepth(display, DefaultScreen(display)), ZPixmap, nullptr, &shm, width, height);
    shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    shmctl(shm.shmid, IPC_RMID, nullptr);
  }
  ~ScreenGrab() {
    if (!display) return;
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
  }

  // The largest viewable top-level window other than those in `before`.
  std::optional<XWindowAttributes> new_window(const std::set<Window>& before) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<XWindowAttributes> best;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return best;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (before.contains(children[i]) || !XGetWindowAttributes(display, children[i], &a)) continue;
      if (a.map_state == IsViewable && a.width >= 600 && (!best || a.width * a.height > best->width * best->height)) {
        best = a;
      }
    }
    if (children) XFree(children);
    return best;
  }

  std::set<Window> windows() {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    std::set<Window> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
      out.insert(children, children + count);
      if (children) XFree(children);
    }
    return out;
  }

  // The rectangle as last grabbed, as a binary PPM file: what was counted as
  // first content, for a reader to look at.
  void save(const XWindowAttributes& w, const fs::path& file) const {
    const int x0 = std::clamp(w.x, 0, width), y0 = std::clamp(w.y, 0, height);
    const int x1 = std::clamp(w.x + w.width, 0, width), y1 = std::clamp(w.y + w.height, 0, height);
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << x1 - x0 << ' ' << y1 - y0 << "\n255\n";
    for (int y = y0; y < y1; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = x0; x < x1; ++x) {
        const char rgb[3] = {static_cast<char>(row[x] >> 16), static_cast<char>(row[x] >> 8), static_cast<char>(row[x])};
        out.write(rgb, 3);
      }
    }
  }

  // Whether the rectangle shows content: enough distinct colours.
  bool has_content(const XWindowAttributes& w) {
    XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
    std::unordered_set<unsigned long> colours;
    const int x1 = std::clamp(w.x + w.width, 0, width), y1 = std::clamp(w.y + w.height, 0, height);
    for (int y = std::max(w.y, 0); y < y1; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = std::max(w.x, 0); x < x1; ++x) {
        if (colours.insert(row[x] & 0xffffff).second && colours.size() >= kContentColours) return true;
      }
    }
    return false;
  }
};

std::vector<int> descendants(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  std::vector<int> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (int child : children[all[i]]) all.push_back(child);
  }
  return all;
}

// PSS of the process and everything it started, in MiB.
double pss_mib(int pid) {
  double kib = 0;
  for (int p : descendants(pid)) {
    std::ifstream rollup("/proc/" + std::to_string(p) + "/smaps_rollup");
    std::string key;
    double value;
    while (rollup >> key) {
      if (key == "Pss:" && rollup >> value) {
        kib += value;
        break;
      }
    }
  }
  return kib / 1024.0;
}

// Ends a subject and reaps every process it started. Its web and network
// processes outlive its main one for a moment, writing into its data folders
// (which then cannot be removed) and into the next run's measurement; as the
// subreaper of this program they come back to us to be waited for.
void end_subject(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  auto deadline = Clock::now() + kReapLimit;
  for (;;) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0) return;  // no child left
    if (reaped > 0) continue;
    if (Clock::now() > deadline) {
      for (int p : descendants(getpid())) {
        if (p != getpid()) kill(p, SIGKILL);
      }
      deadline = Clock::time_point::max();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A benchmark never aborts on its own clean-up: a folder that will not go
// is retried and then left behind with a warning.
void remove_folder(const fs::path& dir) {
  std::error_code ec;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    fs::remove_all(dir, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::fprintf(stderr, "startup: left %s behind: %s\n", dir.c_str(), ec.message().c_str());
}

struct Subject {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

struct Sample {
  double seconds = 0;
  double mib = 0;
};

std::optional<Sample> measure(ScreenGrab& screen, const Subject& subject) {
  std::vector<char*> argv, envp;
  for (const auto& a : subject.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : subject.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const auto before = screen.windows();
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return std::nullopt;
  posix_spawn_file_actions_destroy(&actions);
  std::optional<Sample> sample;
  while (Clock::now() - start < kLimit) {
    if (auto window = screen.new_window(before); window && screen.has_content(*window)) {
      sample = Sample{std::chrono::duration<double>(Clock::now() - start).count(), 0};
      if (const char* dir = std::getenv("FENNICK_BENCH_FIRST_FRAME"); dir && *dir) {
        screen.save(*window, fs::path(dir) / (subject.name + ".ppm"));
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (sample) {
    std::this_thread::sleep_for(kSettle);
    sample->mib = pss_mib(pid);
  }
  end_subject(pid);
  return sample;
}

// Settings for one side only, for experiments: `variable` holds
// "NAME=value NAME=value".
std::vector<std::string> settings_from(const char* variable) {
  std::vector<std::string> out;
  std::istringstream words(std::getenv(variable) ? std::getenv(variable) : "");
  for (std::string word; words >> word;) out.push_back(word);
  return out;
}

std::vector<std::string> environment_with(const fs::path& home, std::vector<std::string> extra,
                                          const char* experiment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CACHE_HOME=") &&
        !entry.starts_with("XDG_CONFIG_HOME=")) {
      env.push_back(entry);
    }
  }
  for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("NO_AT_BRIDGE=1");
  for (auto& e : extra) env.push_back(std::move(e));
  for (auto& e : settings_from(experiment)) env.push_back(std::move(e));
  return env;
}

// The bytes of one kind (".js", ".css") of the whole interface: the page the
// reference shows is as large.
std::uintmax_t interface_bytes(std::string_view kind) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(FENNICK_WEB_DIST, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == kind) total += it->file_size();
  }
  return total;
}

// The bytes of one kind the program's page names in its index (the entry
// script, the stylesheet, any module it preloads): what its window fetches
// before it can show its first screen. The chunks come later.
std::uintmax_t first_content_bytes(std::string_view kind) {
  std::ifstream file(fs::path(FENNICK_WEB_DIST) / "index.html");
  const std::string html{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::uintmax_t total = 0;
  std::error_code ec;
  for (std::string_view attribute : {"src=\"/", "href=\"/"}) {
    for (auto at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      const auto start = at + attribute.size();
      const fs::path named = html.substr(start, html.find('"', start) - start);
      if (named.extension() != kind) continue;
      if (const auto size = fs::file_size(fs::path(FENNICK_WEB_DIST) / named, ec); !ec) total += size;
    }
  }
  return total;
}

// Another build of the program named in FENNICK_BENCH_BASELINE_PROGRAM, for a
// before and after comparison: it runs as a third subject in every round.
std::optional<std::string> baseline_program() {
  const char* other = std::getenv("FENNICK_BENCH_BASELINE_PROGRAM");
  if (!other || !*other) return std::nullopt;
  return std::string(other);
}

// The program (or a baseline build of it) against the stand-in, in its own folders.
Subject program_subject(std::string name, std::string program, const fs::path& home,
                        const fennick::standin::Server& service) {
  auto env = environment_with(home / name,
                              {"FENNICK_API_BASE=" + service.base_url(),
                               "FENNICK_SITE_BASE=" + service.base_url() + std::string(fennick::standin::kSitePrefix)},
                              "FENNICK_BENCH_OURS_ENV");
  return Subject{std::move(name), {std::move(program)}, std::move(env)};
}

}  // namespace

// Windows come and go between listing and asking about them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int main() {
  XSetErrorHandler(ignore_x_error);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ScreenGrab screen;
  if (!screen.display) {
    std::fprintf(stderr, "startup: no X display (run under xvfb-run)\n");
    return 1;
  }
  fennick::standin::Server service;
  fennick::standin::install_service(service);
  service.start();
  fennick::standin::install_demo(service);

  const fs::path home = fs::temp_directory_path() / ("fennick-bench-startup-" + std::to_string(getpid()));
  std::vector<Subject> subjects{program_subject("ours", (own_dir() / "fennick-desktop").string(), home, service)};
  const std::uintmax_t script_bytes = interface_bytes(".js"), style_bytes = interface_bytes(".css");
  const std::uintmax_t script_first = first_content_bytes(".js");
  std::fprintf(stderr,
               "startup: reference page with %ju bytes of script and %ju of style; ours fetches %ju bytes of "
               "script and %ju of style before its first content\n",
               script_bytes, style_bytes, script_first, first_content_bytes(".css"));
  subjects.push_back(Subject{"reference",
                             {(own_dir() / "bench_startup_reference").string(), std::to_string(script_bytes),
                              std::to_string(style_bytes)},
                             environment_with(home / "reference", {}, "FENNICK_BENCH_REFERENCE_ENV")});
  const auto baseline = baseline_program();
  if (baseline) subjects.push_back(program_subject("baseline", *baseline, home, service));

  std::map<std::string, std::vector<double>> seconds, mib;
  for (int run = -1; run < kRuns; ++run) {  // run -1 warms the caches
    for (const Subject& subject : subjects) {
      auto sample = measure(screen, subject);
      if (!sample) {
        std::fprintf(stderr, "startup: %s showed no content within %lld s\n", subject.name.c_str(),
                     static_cast<long long>(kLimit.count()));
        remove_folder(home);
        return 1;
      }
      std::fprintf(stderr, "startup: %s run %d: %.3f s, %.1f MiB\n", subject.name.c_str(), run, sample->seconds,
                   sample->mib);
      if (run < 0) continue;
      seconds[subject.name].push_back(sample->seconds);
      mib[subject.name].push_back(sample->mib);
    }
  }
  remove_folder(home);
  const std::string metric = "start-up to content on screen (median of 5; script before it: ours " +
                             std::to_string(script_first / 1000) + " KB, reference " +
                             std::to_string(script_bytes / 1000) + " KB)";
  fennick::bench::print_row(metric, fennick::bench::median_of(seconds["ours"]),
                            fennick::bench::median_of(seconds["reference"]), "s");
  fennick::bench::print_row("idle memory, PSS of all processes (median of 5)", fennick::bench::median_of(mib["ours"]),
                            fennick::bench::median_of(mib["reference"]), "MiB");
  if (baseline) {
    fennick::bench::print_row("start-up to content on screen, against the baseline build (median of 5)",
                              fennick::bench::median_of(seconds["ours"]), fennick::bench::median_of(seconds["baseline"]),
                              "s");
  }
  return 0;
}
