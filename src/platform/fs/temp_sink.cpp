#include "platform/fs/temp_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/fs/names.hpp"
#include "platform/text/ids.hpp"

namespace fennick::fs {
namespace {

// Room left in a name for the prefix and ".{12 random}.part".
constexpr std::size_t kHintBytes = kMaxNameBytes - kTempPrefix.size() - 32;
constexpr int kCreateTries = 8;

bool is_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string random_part() {
  std::string id = text::uuid_v4();
  std::erase(id, '-');
  return id.substr(0, 12);
}

}  // namespace

bool is_temp_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  constexpr std::size_t kRandom = 12;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kSuffix.size());
  if (name.size() < kRandom + 2) return false;  // a hint of one byte at least, ".", the random part
  std::string_view random = name.substr(name.size() - kRandom);
  if (name[name.size() - kRandom - 1] != '.') return false;
  return std::all_of(random.begin(), random.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// Taken when this file is first loaded, that is when the program started.
const std::chrono::system_clock::time_point kProcessStart = std::chrono::system_clock::now();

// A temporary file of ours left behind by a run that was killed: a regular
// file of ours, last written before this run began, that no process holds
// open. The open check is a write lease, which the kernel grants only while
// no one else has the file open; a file system without leases keeps its files.
bool is_stale(int folder, const char* name) {
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_uid != ::geteuid()) return false;
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  if (written >= kProcessStart) return false;
  Fd file(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!file) return false;
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) return false;
  return ::fcntl(file.get(), F_SETLEASE, F_WRLCK) == 0;
}

// Removes what killed runs left in the folder, so interrupted downloads and
// updates do not pile up hidden files there. Only our own name pattern.
void sweep_stale(int folder) {
  Fd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  DIR* dir = ::fdopendir(listing.get());
  if (!dir) return;
  listing.release();  // closedir closes it
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temp_name(entry->d_name) && is_stale(::dirfd(dir), entry->d_name)) stale.emplace_back(entry->d_name);
  }
  for (const auto& name : stale) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  ::closedir(dir);
}

// The file system has no such operation (as opposed to "the name is taken").
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

namespace detail {

std::expected<void, Error> rename_no_replace(int folder, const std::string& from, const std::string& to,
                                             NoReplaceWay first) {
  if (first == NoReplaceWay::Rename) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (!unsupported(errno)) return std::unexpected(system_error(errno));
    first = NoReplaceWay::Link;
  }
  if (first == NoReplaceWay::Link) {
    // A hard link fails on an existing name, atomically.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
      ::unlinkat(folder, from.c_str(), 0);
      return {};
    }
    if (!unsupported(errno) && errno != EPERM) return std::unexpected(system_error(errno));
  }
  // No hard links either (FAT, some network shares): claim the name with an
  // exclusive empty file, then put ours over the claim.
  Fd claim(::openat(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!claim) return std::unexpected(system_error(errno));
  claim.reset();
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
    Error error = system_error(errno);
    ::unlinkat(folder, to.c_str(), 0);
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace detail

std::expected<TempSink, Error> TempSink::create(const Folder& folder, std::string_view hint) {
  Fd own(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
  if (!own) return std::unexpected(system_error(errno));
  sweep_stale(own.get());
  const std::string safe_hint(utf8_prefix(safe_component(hint), kHintBytes));
  for (int tries = 0;; ++tries) {
    std::string name = std::string(kTempPrefix) + safe_hint + "." + random_part() + ".part";
    Fd file(::openat(own.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file) return TempSink(std::move(own), std::move(file), std::move(name));
    if (errno != EEXIST || tries + 1 == kCreateTries) return std::unexpected(system_error(errno));
  }
}

TempSink::TempSink(TempSink&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temp_name_(std::move(other.temp_name_)),
      written_(other.written_),
      done_(std::exchange(other.done_, true)) {}

TempSink& TempSink::operator=(TempSink&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    temp_name_ = std::move(other.temp_name_);
    written_ = other.written_;
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

TempSink::~TempSink() { discard(); }

void TempSink::discard() {
  if (done_) return;
  done_ = true;
  file_.reset();
  ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

std::expected<void, Error> TempSink::fail(Error error) {
  discard();
  return std::unexpected(std::move(error));
}

std::expected<void, Error> TempSink::write(std::string_view bytes) {
  if (done_) return std::unexpected(system_error(EBADF));
  while (!bytes.empty()) {
    ssize_t put = ::write(file_.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<std::uint64_t>(put);
  }
  return {};
}

http::BodySink TempSink::body_sink() {
  return [this](std::string_view chunk) -> std::expected<void, std::string> {
    auto put = write(chunk);
    if (!put) return std::unexpected(std::move(put.error().text));
    return {};
  };
}

std::expected<void, Error> TempSink::set_mode(unsigned mode) {
  if (done_) return std::unexpected(system_error(EBADF));
  if (::fchmod(file_.get(), static_cast<mode_t>(mode)) != 0) return fail(system_error(errno));
  return {};
}

std::expected<void, Error> TempSink::flush() {
  // On disk before the name points at it: after a crash the name holds the
  // whole file or nothing. fsync rather than fdatasync, so a mode given with
  // set_mode (a program's execute bits) is on disk too.
  if (::fsync(file_.get()) != 0) return fail(system_error(errno));
  file_.reset();
  return {};
}

std::expected<void, Error> TempSink::commit(std::string_view name, Replace replace) {
  if (done_) return std::unexpected(system_error(EBADF));
  if (!is_component(name) || is_temp_name(name)) return fail(system_error(EINVAL));
  if (auto flushed = flush(); !flushed) return flushed;
  const std::string target(name);
  if (replace == Replace::Yes) {
    if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), target.c_str()) != 0) {
      return fail(system_error(errno));
    }
  } else if (auto moved = detail::rename_no_replace(folder_.get(), temp_name_, target); !moved) {
    return fail(std::move(moved.error()));
  }
  done_ = true;
  return {};
}

std::expected<std::string, Error> TempSink::commit_free(std::string_view name) {
  if (done_) return std::unexpected(system_error(EBADF));
  if (!is_component(name)) return std::unexpected(fail(system_error(EINVAL)).error());
  if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
  for (unsigned n = 1; n <= kMaxFreeNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    // A name of our temporary files' form is taken like a name in use: the
    // next sweep would remove the file as one of ours.
    if (is_temp_name(candidate)) continue;
    auto moved = detail::rename_no_replace(folder_.get(), temp_name_, candidate);
    if (moved) {
      done_ = true;
      return candidate;
    }
    if (moved.error().code != EEXIST) return std::unexpected(fail(std::move(moved.error())).error());
  }
  return std::unexpected(fail(system_error(EEXIST)).error());
}

}  // namespace fennick::fs
