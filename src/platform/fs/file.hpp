// Read-only file handles that never block on a FIFO or a device, and folder
// handles that later opens, temporary files and renames are made relative to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace fennick::fs {

struct Error {
  int code = 0;      // errno; 0 when the refusal is ours ("not a regular file", "early eof")
  std::string text;  // the system's text for `code`, or ours
};

// The system's text for an errno value ("No such file or directory").
Error system_error(int code);
// The error's errno as an error code; io_error for a refusal of ours.
std::error_code error_code(const Error& error);
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kEarlyEof = "early eof";

// Owns one file descriptor; closes it when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// What tells one file from another under the same name: a file replaced by
// another one, or by a link, has another device or inode; one written over
// in place mostly has another size.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const Identity&) const = default;
};

// What a write to a file changes: its length, modification and change time.
// Two equal stamps of one open file mean that no write landed between them
// (to the file system's time resolution), so bytes read in between are one
// version of the file.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// The identity of the regular file at `path`, not following a link in its
// last component (a link or anything not a regular file is kNotRegularFile).
std::expected<Identity, Error> identify(const std::filesystem::path& path);

// Whether the last component of a path may be a symbolic link. A file the
// user picked follows links (a photo library is often linked in); a name read
// from a folder listing or from outside input does not.
enum class Links { Follow, Refuse };

// A folder held open, so names inside it stay inside it even when its path
// is renamed or replaced meanwhile.
class Folder {
 public:
  static std::expected<Folder, Error> open(const std::filesystem::path& path);

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Whether the folder holds an entry of that name (a dangling link counts).
  std::expected<bool, Error> has(std::string_view name) const;

 private:
  Folder(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Fd fd_;
  std::filesystem::path path_;
};

// A regular file opened for reading. Opening never blocks (a FIFO named
// "x.jpg" is refused at once, not waited on) and anything that is not a
// regular file is refused with kNotRegularFile. Reads are positioned
// (pread), so one handle serves several readers at once.
class ReadFile {
 public:
  static std::expected<ReadFile, Error> open(const std::filesystem::path& path, Links links = Links::Follow);
  // `name` is one path component inside `folder`.
  static std::expected<ReadFile, Error> open_in(const Folder& folder, std::string_view name,
                                                Links links = Links::Refuse);

  int fd() const { return fd_.get(); }
  // The size when the file was opened.
  std::uint64_t size() const { return identity_.size; }
  // Device, inode and size when the file was opened.
  const Identity& identity() const { return identity_; }
  // The size now (a file may grow or shrink while it is open).
  std::expected<std::uint64_t, Error> current_size() const;
  // The stamp when the file was opened, and now.
  const Stamp& opened_stamp() const { return stamp_; }
  std::expected<Stamp, Error> stamp_now() const;

  // Whether some process (this one included) has the file open for writing:
  // the kernel grants a read lease only while no one does. False when it
  // cannot tell (a file system without leases, a file of another user).
  bool held_by_writer() const;

  // Up to buffer.size() bytes from `offset`; 0 at the end of the file.
  std::expected<std::size_t, Error> read_at(std::span<char> buffer, std::uint64_t offset) const;
  // Exactly buffer.size() bytes from `offset`; kEarlyEof when the file ends first.
  std::expected<void, Error> read_exact_at(std::span<char> buffer, std::uint64_t offset) const;

 private:
  ReadFile(Fd fd, Identity identity, Stamp stamp) : fd_(std::move(fd)), identity_(identity), stamp_(stamp) {}
  static std::expected<ReadFile, Error> open_at(int dir, const char* path, Links links);
  Fd fd_;
  Identity identity_;
  Stamp stamp_;
};

}  // namespace fennick::fs
