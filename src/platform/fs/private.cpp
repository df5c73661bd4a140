#include "platform/fs/private.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fennick::fs {
namespace {

enum class Bits { Exactly, OnlyTakeAway };

// Sets the mode of what `path` names when it has `type` and belongs to this
// user, never through a link. OnlyTakeAway keeps a folder or file the user
// made read-only (or unreadable) as it is: only other users lose access.
std::expected<void, Error> set_mode(const std::filesystem::path& path, mode_t type, unsigned mode, Bits bits) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_error(errno));
  }
  if ((info.st_mode & S_IFMT) != type || info.st_uid != ::geteuid()) return {};
  const mode_t now = info.st_mode & 07777;
  const mode_t wanted = bits == Bits::Exactly ? mode : (now & mode);
  if (now == wanted) return {};
  if (::fchmodat(AT_FDCWD, path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(system_error(errno));
  return {};
}

}  // namespace

std::expected<void, Error> make_private_folder(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  for (auto p = dir.lexically_normal(); !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) break;
    if (errno != ENOENT) return std::unexpected(system_error(errno));
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // From the top down. The umask may take bits from mkdir's mode, never add
  // any; a folder made here gets exactly 0700 back.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateFolderMode) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile: theirs
      return std::unexpected(system_error(errno));
    }
    if (auto made = set_mode(*it, S_IFDIR, kPrivateFolderMode, Bits::Exactly); !made) return made;
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(system_error(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(system_error(ENOTDIR));
  return set_mode(dir, S_IFDIR, kPrivateFolderMode, Bits::OnlyTakeAway);
}

std::expected<void, Error> make_file_private(const std::filesystem::path& path) {
  return set_mode(path, S_IFREG, kPrivateFileMode, Bits::OnlyTakeAway);
}

}  // namespace fennick::fs
