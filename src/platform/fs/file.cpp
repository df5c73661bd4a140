/*
 * Wraps POSIX descriptors so that a file is checked, opened and read without trusting its name
 * twice. Both ways of opening a ReadFile lead to open_at, which checks the entry by name, opens
 * it, then checks the descriptor and records its identity and stamp. Later size, stamp and read
 * calls go through that descriptor, so renaming or replacing the path does not redirect them.
 * System failures carry errno; refusals made here carry code 0.
 */
#include "platform/fs/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fennick::fs {

Error system_error(int code) { return Error{code, std::error_code(code, std::system_category()).message()}; }

std::error_code error_code(const Error& error) {
  // Code 0 would read as success in a std::error_code, so it becomes io_error.
  return error.code ? std::error_code(error.code, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

namespace {

Identity identity_of(const struct stat& info) {
  return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::uint64_t>(info.st_size)};
}

std::int64_t nanoseconds(const struct timespec& t) {
  // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
  // 2,000,000,005.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Stamp stamp_of(const struct stat& info) {
  return Stamp{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace

std::expected<Identity, Error> identify(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes a link itself, so a link fails the regular-file test below.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(system_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(Error{0, std::string(kNotRegularFile)});
  return identity_of(info);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and leave the object empty.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Forgetting the number prevents a second close, which could hit an unrelated file that has
  // since been given the same number.
  fd_ = -1;
}

std::expected<Folder, Error> Folder::open(const std::filesystem::path& path) {
  // O_DIRECTORY makes the open fail for anything but a folder.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(errno));
  return Folder(Fd(fd), path);
}

std::expected<bool, Error> Folder::has(std::string_view name) const {
  struct stat info {};
  if (::fstatat(fd(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(system_error(errno));
}

std::expected<ReadFile, Error> ReadFile::open(const std::filesystem::path& path, Links links) {
  return open_at(AT_FDCWD, path.c_str(), links);
}

std::expected<ReadFile, Error> ReadFile::open_in(const Folder& folder, std::string_view name, Links links) {
  // A slash or ".." could lead out of the folder, and an absolute path would make openat ignore
  // it. An embedded NUL would cut the C string short, opening a different name from the one given.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::unexpected(system_error(EINVAL));
  }
  return open_at(folder.fd(), std::string(name).c_str(), links);
}

std::expected<ReadFile, Error> ReadFile::open_at(int dir, const char* path, Links links) {
  // Looked at before opening too: opening a device can have effects of its own.
  struct stat info {};
  const int stat_flags = links == Links::Refuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(dir, path, &info, stat_flags) != 0) return std::unexpected(system_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(Error{0, std::string(kNotRegularFile)});
  // O_NONBLOCK: should the entry be swapped for a FIFO meanwhile, open()
  // still returns at once, and the check below refuses it.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  Fd fd(::openat(dir, path, flags));
  // ELOOP under Refuse covers a link put in place after the first check, and is reported like any
  // other non-regular file.
  if (!fd) return std::unexpected(errno == ELOOP && links == Links::Refuse ? Error{0, std::string(kNotRegularFile)}
                                                                           : system_error(errno));
  // The name may have changed hands since the first look, so type, identity and stamp come from
  // the file actually opened.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(Error{0, std::string(kNotRegularFile)});
  return ReadFile(std::move(fd), identity_of(info), stamp_of(info));
}

bool ReadFile::held_by_writer() const {
  // EAGAIN signals a conflicting open; other errors count as "cannot tell". A lease that was
  // granted is given back at once, since keeping it would delay later writers and bring this
  // process a signal.
  if (::fcntl(fd(), F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
  ::fcntl(fd(), F_SETLEASE, F_UNLCK);
  return false;
}

std::expected<std::uint64_t, Error> ReadFile::current_size() const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0) return std::unexpected(system_error(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<Stamp, Error> ReadFile::stamp_now() const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0) return std::unexpected(system_error(errno));
  return stamp_of(info);
}

std::expected<std::size_t, Error> ReadFile::read_at(std::span<char> buffer, std::uint64_t offset) const {
  for (;;) {
    ssize_t got = ::pread(fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal that interrupts the read before any data arrives only causes another try.
    if (errno != EINTR) return std::unexpected(system_error(errno));
  }
}

std::expected<void, Error> ReadFile::read_exact_at(std::span<char> buffer, std::uint64_t offset) const {
  // pread may return less than asked: if 10 bytes at offset 100 yield 6, the next round asks for 4
  // at 106. An empty buffer succeeds without reading; after a failure the buffer may be partly
  // filled.
  while (!buffer.empty()) {
    auto got = read_at(buffer, offset);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return std::unexpected(Error{0, std::string(kEarlyEof)});
    buffer = buffer.subspan(*got);
    offset += *got;
  }
  return {};
}

}  // namespace fennick::fs
