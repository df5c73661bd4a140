// Whether a media file is whole, read from its own structure (end markers,
// box sizes, the offsets of its pieces) rather than from how long it has been
// quiet: a writer that pauses between appends leaves a file that looks
// finished to a timer but not to its format.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/fs/file.hpp"

namespace fennick::ingest {

enum class Completeness {
  Whole,       // every piece the format names lies inside the file, and its end is there
  Incomplete,  // the format names bytes the file does not hold (yet)
  Unknown,     // no check for this kind, or the bytes are not of that format: time decides
};

// Positioned reads of one file as it is now.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly buffer.size() bytes from `offset`; false when they cannot be read.
  virtual bool read(std::span<char> buffer, std::uint64_t offset) const = 0;
};

// Bytes in memory (the caller keeps them alive).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::span<char> buffer, std::uint64_t offset) const override;

 private:
  std::string_view bytes_;
};

// An open file at its size when the source is made (pread, never the
// descriptor's position).
class FileSource final : public ByteSource {
 public:
  // A file whose size cannot be read is seen as empty.
  explicit FileSource(const fs::ReadFile& file);
  std::uint64_t size() const override { return size_; }
  bool read(std::span<char> buffer, std::uint64_t offset) const override;

 private:
  const fs::ReadFile& file_;
  std::uint64_t size_ = 0;
};

// Whether files with this (normalised) extension have a check of their own.
bool has_whole_check(std::string_view extension);

// The verdict for a file of that extension. Work is bounded by the file's
// size and by caps on the pieces walked (past a cap the verdict is Unknown);
// no input makes it loop, recurse or overflow.
Completeness check_whole(std::string_view extension, const ByteSource& source);

}  // namespace fennick::ingest
