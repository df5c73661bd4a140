/*
 * Two detached threads share one State under its mutex. The reader sleeps in poll, turns inotify
 * events into paths through the descriptor table and feeds them to the debouncer, adding watches
 * when a folder appears. The batch thread wakes every tick, takes out errors and quiet paths and
 * calls the handler without the lock. create starts both threads before any watch exists;
 * watch_recursive then adds the root and the tree below it. Destroying the Watcher only signals
 * the end, and the last owner of State closes the descriptors.
 */
#include "platform/watch/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/log/log.hpp"
#include "platform/text/ids.hpp"

namespace fennick::watch {

namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string os_error(int code) { return std::error_code(code, std::system_category()).message(); }

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The first match wins, so a mask with several bits counts as the earliest group. A rename inside
// the tree arrives as two events: IN_MOVED_FROM gives Remove for the old path, IN_MOVED_TO gives
// Create for the new one.
ChangeKind kind_of(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return ChangeKind::Create;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return ChangeKind::Modify;
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return ChangeKind::Remove;
  if (mask & IN_ACCESS) return ChangeKind::Access;
  return ChangeKind::Other;
}

}  // namespace

struct Watcher::State {
  Handler handler;
  WatchTimings timings;
  int inotify = -1;
  int wake = -1;  // eventfd that ends the reader's poll

  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  Debouncer debouncer;
  std::vector<std::string> errors;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> path
  std::map<std::string, std::string> unwatched;  // path -> the system's reason

  // One for the reader and one for the batch thread; whichever ends last fulfils `done`, which may
  // be set only once.
  int threads_left = 2;
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();

  State(Handler h, WatchTimings t) : handler(std::move(h)), timings(t), debouncer(t.debounce) {}
  ~State() {
    if (inotify >= 0) close(inotify);
    if (wake >= 0) close(wake);
  }

  void thread_ended() {
    std::lock_guard lock(mutex);
    if (--threads_left == 0) done.set_value();
  }

  // Watches `root` and the folders below it. With `report`, every file met
  // is noted as created: it may have been written before its folder's watch
  // existed. Caller holds the lock.
  // Without `watch_root` the root is only listed (its watch exists already).
  void add_tree(const std::string& root, bool report, std::chrono::steady_clock::time_point now,
                bool watch_root = true) {
    std::vector<std::string> pending = {root};
    bool first = true;
    while (!pending.empty()) {
      std::string folder = std::move(pending.back());
      pending.pop_back();
      bool add_watch = watch_root || !first;
      first = false;
      if (add_watch) {
        int wd = inotify_add_watch(inotify, folder.c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd < 0) {
          note_unwatched(folder, errno);
          continue;
        }
        folders[wd] = folder;
        unwatched.erase(folder);
      }
      // Listed only after the watch is in place: an entry made in between shows up in the listing,
      // as an event, or both, and the debouncer merges doubles.
      DIR* dir = opendir(folder.c_str());
      if (!dir) continue;
      while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = join(folder, name);
        unsigned char type = e->d_type;
        // Some file systems give no type in the listing. lstat does not follow links, so a link to
        // a folder is not descended into; DT_LNK here merely stands for anything that is neither a
        // folder nor a regular file.
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (lstat(path.c_str(), &st) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
          pending.push_back(std::move(path));
        } else if (type == DT_REG && report) {
          debouncer.add(path, ChangeKind::Create, now);
        }
      }
      closedir(dir);
    }
  }

  // A folder gone meanwhile or a link is simply not watched; any other
  // refusal (the watch limit, no permission) leaves changes unseen, which the
  // user must be able to learn. Caller holds the lock.
  void note_unwatched(const std::string& folder, int code) {
    if (code == ENOENT || code == ENOTDIR || code == ELOOP) return;
    // inotify says ENOSPC ("No space left on device") for its watch limit.
    std::string reason = code == ENOSPC ? "the system's limit of folder watches is reached" : os_error(code);
    FNK_WARN(log::kIngest, "watch: subfolder {} is not watched: {}", text::utf8_lossy(folder), reason);
    unwatched[folder] = std::move(reason);
  }

  // Caller holds the lock.
  void note(const inotify_event& event, std::chrono::steady_clock::time_point now) {
    // An overflow event carries descriptor -1 and would be lost in the lookup below, so it is
    // tested first.
    if (event.mask & IN_Q_OVERFLOW) {
      errors.push_back("the change queue overflowed; some changes were missed");
      return;
    }
    auto folder = folders.find(event.wd);
    if (folder == folders.end()) return;
    // The kernel has removed this watch, so its descriptor no longer stands for the folder.
    if (event.mask & IN_IGNORED) {
      folders.erase(folder);
      return;
    }
    // An event without a name concerns the watched folder or file itself.
    std::string path = event.len > 0 ? join(folder->second, event.name) : folder->second;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) unwatched.erase(path);
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path, true, now);
    debouncer.add(path, kind_of(event.mask), now);
  }

  void read_loop() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      ssize_t n = read(inotify, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
      }
      // One time serves the whole buffer, and the lock is held across it, so the batch thread sees
      // the events of one read together.
      auto now = timings.clock->now();
      std::lock_guard lock(mutex);
      if (stopping) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        note(*event, now);
        // Events vary in length: a 16-byte header with a len of 32 moves on by 48 bytes. len
        // includes the name's padding, so the next header is aligned.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void batch_loop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      // The predicate lets a stop end the wait before the tick is over.
      timings.clock->wait_for(lock, cv, timings.tick, [&] { return stopping; });
      if (stopping) break;
      std::vector<std::string> failed = std::move(errors);
      errors.clear();
      auto changes = debouncer.take_due(timings.clock->now());
      if (failed.empty() && changes.empty()) continue;
      // The handler may be slow, so it runs unlocked; otherwise the reader could not note events
      // and unwatched() would block.
      lock.unlock();
      if (!failed.empty()) handler(Batch{{}, std::move(failed)});
      if (!changes.empty()) handler(Batch{std::move(changes), {}});
      lock.lock();
    }
  }
};

std::expected<std::unique_ptr<Watcher>, std::string> Watcher::create(Handler handler, WatchTimings timings) {
  auto state = std::make_shared<State>(std::move(handler), timings);
  state->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify < 0) return std::unexpected(os_error(errno));
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return std::unexpected(os_error(errno));
  try {
    std::thread([state] {
      state->read_loop();
      state->thread_ended();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  try {
    std::thread([state] {
      state->batch_loop();
      state->thread_ended();
    }).detach();
  } catch (const std::system_error& e) {
    {
      // The batch thread never started, so it is taken off the count and the reader is told to
      // end, which releases the reader's share of the state.
      std::lock_guard lock(state->mutex);
      state->stopping = true;
      --state->threads_left;
    }
    std::uint64_t one = 1;
    (void)!write(state->wake, &one, sizeof one);
    return std::unexpected(std::string(e.what()));
  }
  return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

std::expected<void, std::string> Watcher::watch_recursive(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  // IN_ONLYDIR is left out here, so the root may be a single file.
  int wd = inotify_add_watch(state_->inotify, path.c_str(), kEvents);
  if (wd < 0) return std::unexpected(os_error(errno));
  state_->folders[wd] = path;
  // The root is followed when it is a link; the folders below it are not.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Files already there are not reported, only later changes.
    state_->add_tree(path, false, state_->timings.clock->now(), /*watch_root=*/false);
  }
  return {};
}

Watcher::~Watcher() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock so the batch thread cannot miss it between testing `stopping` and
    // starting to wait. The reader sleeps in poll, not on `cv`, so it needs the eventfd as well.
    state_->stopping = true;
  }
  state_->cv.notify_all();
  std::uint64_t one = 1;
  (void)!write(state_->wake, &one, sizeof one);
}

std::shared_future<void> Watcher::finished() const { return state_->finished; }

std::vector<UnwatchedFolder> Watcher::unwatched() const {
  std::lock_guard lock(state_->mutex);
  std::vector<UnwatchedFolder> out;
  for (const auto& [path, reason] : state_->unwatched) out.push_back({path, reason});
  return out;
}

}  // namespace fennick::watch
