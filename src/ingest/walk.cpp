#include "ingest/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace fennick::ingest {

namespace {

struct Listed {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// One folder on the walk's stack: read through its open handle, or from the
// rest of its listing once the handle was given up for a deeper folder.
struct Frame {
  std::string path;
  std::unique_ptr<DIR, DirCloser> dir;
  std::vector<Listed> rest;
  std::size_t next = 0;

  int fd() const { return dir ? dirfd(dir.get()) : -1; }

  std::optional<Listed> read() {
    if (!dir) {
      if (next == rest.size()) return std::nullopt;
      return std::move(rest[next++]);
    }
    // A listing that fails part-way ends the folder with what was read.
    while (dirent* e = readdir(dir.get())) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      return Listed{std::string(name), e->d_type};
    }
    dir.reset();
    return std::nullopt;
  }

  void buffer_rest() {
    std::vector<Listed> listed;
    while (auto entry = read()) listed.push_back(std::move(*entry));
    rest = std::move(listed);
    next = 0;
    dir.reset();
  }
};

std::string join(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::unique_ptr<DIR, DirCloser> open_folder(int at, const char* name, bool follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = openat(at, name, flags);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<DIR, DirCloser>(dir);
}

// The entry's type without following a link; DT_UNKNOWN when unreadable.
unsigned char type_of(const Frame& frame, const Listed& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type;
  struct stat st;
  int rc = frame.dir ? fstatat(frame.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                     : fstatat(AT_FDCWD, join(frame.path, entry.name).c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_LNK;  // anything else is skipped alike
}

}  // namespace

std::string WalkEntry::path() const { return join(folder_, name_); }

bool WalkEntry::stat(struct stat& out) const {
  if (folder_fd_ >= 0) return fstatat(folder_fd_, std::string(name_).c_str(), &out, 0) == 0;
  return ::stat(path().c_str(), &out) == 0;
}

void walk_files(const std::string& root, const std::function<void(const WalkEntry&)>& visit,
                std::size_t max_open) {
  if (max_open == 0) max_open = 1;
  std::vector<Frame> stack;
  auto opened = open_folder(AT_FDCWD, root.c_str(), /*follow=*/true);
  if (!opened) return;
  stack.push_back(Frame{root, std::move(opened), {}, 0});
  std::size_t open_count = 1;

  while (!stack.empty()) {
    Frame& top = stack.back();
    bool was_open = top.dir != nullptr;
    auto entry = top.read();
    if (!entry) {
      if (was_open) --open_count;
      stack.pop_back();
      continue;
    }
    unsigned char type = type_of(top, *entry);
    if (type == DT_REG) {
      visit(WalkEntry(top.path, entry->name, top.fd()));
      continue;
    }
    if (type != DT_DIR) continue;  // links, devices, sockets, unreadable entries

    // Give up the oldest open handle first, so the bound holds with the new one.
    if (open_count >= max_open) {
      for (Frame& frame : stack) {
        if (frame.dir) {
          frame.buffer_rest();
          --open_count;
          break;
        }
      }
    }
    Frame& parent = stack.back();
    std::string path = join(parent.path, entry->name);
    auto child = parent.dir ? open_folder(parent.fd(), entry->name.c_str(), false)
                            : open_folder(AT_FDCWD, path.c_str(), false);
    if (!child) continue;
    ++open_count;
    stack.push_back(Frame{std::move(path), std::move(child), {}, 0});
  }
}

}  // namespace fennick::ingest
