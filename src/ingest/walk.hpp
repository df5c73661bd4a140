// Depth-first walk of a folder tree for scans and imports, over openat and
// fdopendir: links are neither entered nor taken, folders and entries that
// cannot be read are skipped with everything below them, and only a bounded
// number of folder handles is open at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace fennick::ingest {

// The folder handles a walk keeps open at most. When it must open one more,
// it reads the rest of the oldest open folder's listing into memory and
// closes that one; results do not depend on the bound.
inline constexpr std::size_t kWalkOpenFolders = 10;

// A regular file met by the walk. Valid only during the visit.
class WalkEntry {
 public:
  WalkEntry(std::string_view folder, std::string_view name, int folder_fd)
      : folder_(folder), name_(name), folder_fd_(folder_fd) {}

  // The final component, as the file system stores it.
  std::string_view name() const { return name_; }
  // The walked folder's path joined with the path below it by "/".
  std::string path() const;
  // Metadata of the file (following links, as for any given file); false
  // when it cannot be read.
  bool stat(struct stat& out) const;

 private:
  std::string_view folder_;
  std::string_view name_;
  int folder_fd_;  // the open folder, or -1 when its listing was buffered
};

// Visits every regular file below `root` (a folder, or a link to one), depth
// first: a subfolder is walked completely when it is met, before the later
// entries of its parent; each folder in the order the file system lists it.
void walk_files(const std::string& root, const std::function<void(const WalkEntry&)>& visit,
                std::size_t max_open = kWalkOpenFolders);

}  // namespace fennick::ingest
