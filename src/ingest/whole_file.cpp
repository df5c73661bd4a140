#include "ingest/whole_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace fennick::ingest {

namespace {

// Caps on what one check walks. Real files stay far below them (a camera
// JPEG has a few dozen segments, a long fragmented video some thousands of
// boxes, a RAW a handful of IFDs); past one the file is not judged.
constexpr std::uint32_t kMaxSegments = 1 << 16;
constexpr std::uint32_t kMaxChunks = 1 << 20;
constexpr std::uint32_t kMaxBoxes = 1 << 16;
constexpr std::size_t kMaxIfds = 512;
constexpr std::uint64_t kMaxPieces = 1 << 20;
constexpr std::size_t kBlock = 64 * 1024;


// Sequential small reads served from one cached block, so walking thousands
// of headers costs a few reads of the file.
class Bytes {
 public:
  explicit Bytes(const ByteSource& source) : source_(source), size_(source.size()) {}

  std::uint64_t size() const { return size_; }
  // Whether [offset, offset + length) lies inside the file, without overflow.
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Exactly out.size() (at most kBlock) bytes from `offset`; false past the
  // end or on a failed read.
  bool get(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!has(offset, out.size())) return false;
    if (out.empty()) return true;
    if (offset < start_ || offset + out.size() > start_ + block_.size()) {
      if (!load(offset)) return false;
    }
    std::memcpy(out.data(), block_.data() + (offset - start_), out.size());
    return true;
  }

  std::optional<std::uint8_t> byte(std::uint64_t offset) {
    std::uint8_t b = 0;
    if (!get(offset, std::span(&b, 1))) return std::nullopt;
    return b;
  }

  // The offset of the first `value` at or after `offset`; none when the file
  // ends first or cannot be read.
  std::optional<std::uint64_t> find(std::uint64_t offset, std::uint8_t value) {
    while (offset < size_) {
      if (offset < start_ || offset >= start_ + block_.size()) {
        if (!load(offset)) return std::nullopt;
      }
      const std::size_t from = offset - start_;
      const void* hit = std::memchr(block_.data() + from, value, block_.size() - from);
      if (hit) return start_ + (static_cast<const std::uint8_t*>(hit) - block_.data());
      offset = start_ + block_.size();
    }
    return std::nullopt;
  }

 private:
  bool load(std::uint64_t offset) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - offset));
    block_.resize(length);
    if (!source_.read(std::span(reinterpret_cast<char*>(block_.data()), length), offset)) {
      block_.clear();
      return false;
    }
    start_ = offset;
    return true;
  }

  const ByteSource& source_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> block_;
};

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> read_array(Bytes& bytes, std::uint64_t offset) {
  std::array<std::uint8_t, N> out{};
  if (!bytes.get(offset, out)) return std::nullopt;
  return out;
}

std::uint64_t big_endian(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::uint8_t c : b) v = (v << 8) | c;
  return v;
}

std::uint64_t little_endian(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (auto it = b.rbegin(); it != b.rend(); ++it) v = (v << 8) | *it;
  return v;
}

// The file's first bytes against the format's signature: a short file that
// matches so far is still being written, one that differs is not of that
// format.
std::optional<Completeness> signature(Bytes& bytes, std::string_view magic) {
  const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), magic.size()));
  std::array<std::uint8_t, 16> head{};
  if (!bytes.get(0, std::span(head.data(), have))) return Completeness::Incomplete;
  if (std::memcmp(head.data(), magic.data(), have) != 0) return Completeness::Unknown;
  if (have < magic.size()) return Completeness::Incomplete;
  return std::nullopt;
}

// JPEG: the main image ends at the first end-of-image marker met by walking
// its segments by their lengths and its scans' coded data, so a thumbnail's
// marker inside a segment does not count; bytes after it are allowed (some
// cameras append a second image or their own data).
Completeness check_jpeg(Bytes& bytes) {
  if (auto early = signature(bytes, "\xFF\xD8")) return *early;
  std::uint64_t pos = 2;
  for (std::uint32_t segments = 0; segments < kMaxSegments; ++segments) {
    auto lead = bytes.byte(pos);
    if (!lead) return Completeness::Incomplete;
    if (*lead != 0xFF) return Completeness::Unknown;
    std::optional<std::uint8_t> marker;
    while ((marker = bytes.byte(++pos)) && *marker == 0xFF) {
    }  // fill bytes; ends at the file's end at the latest
    if (!marker) return Completeness::Incomplete;
    ++pos;
    if (*marker == 0xD9) return Completeness::Whole;
    if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) continue;  // no length
    if (*marker == 0x00 || *marker == 0xD8) return Completeness::Unknown;
    auto length = read_array<2>(bytes, pos);
    if (!length) return Completeness::Incomplete;
    const std::uint64_t len = big_endian(*length);
    if (len < 2) return Completeness::Unknown;
    if (!bytes.has(pos, len)) return Completeness::Incomplete;
    pos += len;
    if (*marker != 0xDA) continue;
    // Coded data: an 0xFF is data when 0x00 follows and a restart when
    // 0xD0-0xD7 does; anything else is the next marker.
    for (;;) {
      auto ff = bytes.find(pos, 0xFF);
      if (!ff) return Completeness::Incomplete;
      auto next = bytes.byte(*ff + 1);
      if (!next) return Completeness::Incomplete;
      if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
        pos = *ff + 2;
        continue;
      }
      pos = *ff;
      break;
    }
  }
  return Completeness::Unknown;
}

// PNG: chunks by their lengths up to IEND; bytes after it are allowed.
Completeness check_png(Bytes& bytes) {
  if (auto early = signature(bytes, "\x89PNG\r\n\x1A\n")) return *early;
  std::uint64_t pos = 8;
  for (std::uint32_t chunks = 0; chunks < kMaxChunks; ++chunks) {
    auto head = read_array<8>(bytes, pos);
    if (!head) return Completeness::Incomplete;
    const std::uint64_t length = big_endian(std::span(head->data(), 4));
    if (length > 0x7FFFFFFF) return Completeness::Unknown;
    if (!bytes.has(pos, 12 + length)) return Completeness::Incomplete;
    if (std::memcmp(head->data() + 4, "IEND", 4) == 0) return Completeness::Whole;
    pos += 12 + length;
  }
  return Completeness::Unknown;
}

bool printable_type(std::span<const std::uint8_t> type) {
  return std::all_of(type.begin(), type.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// ISO base media: the top-level boxes must cover the file exactly, and the
// boxes the kind cannot be without (its index and its media data) must be
// among them, so a file cut right after a box is not taken for whole.
Completeness check_iso_media(Bytes& bytes, std::span<const std::string_view> required) {
  std::vector<bool> found(required.size(), false);
  std::uint64_t pos = 0;
  for (std::uint32_t boxes = 0; boxes < kMaxBoxes; ++boxes) {
    if (pos == bytes.size() && pos > 0) {
      return std::all_of(found.begin(), found.end(), [](bool f) { return f; }) ? Completeness::Whole
                                                                               : Completeness::Incomplete;
    }
    auto head = read_array<8>(bytes, pos);
    if (!head) return Completeness::Incomplete;
    const auto type = std::span<const std::uint8_t>(head->data() + 4, 4);
    if (!printable_type(type)) return Completeness::Unknown;
    std::uint64_t length = big_endian(std::span(head->data(), 4));
    std::uint64_t header = 8;
    if (length == 1) {
      auto large = read_array<8>(bytes, pos + 8);
      if (!large) return Completeness::Incomplete;
      length = big_endian(*large);
      header = 16;
    }
    // Size 0 runs to the end of the file: it cannot tell where the box ends.
    if (length == 0 || length < header) return Completeness::Unknown;
    if (!bytes.has(pos, length)) return Completeness::Incomplete;
    for (std::size_t i = 0; i < required.size(); ++i) {
      found[i] = found[i] || std::memcmp(type.data(), required[i].data(), 4) == 0;
    }
    pos += length;
  }
  return Completeness::Unknown;
}

// TIFF-based RAW: every IFD reachable from the header (the chain, SubIFDs
// and the Exif IFD), and every strip, tile and embedded JPEG they name, must
// lie inside the file.
class TiffWalk {
 public:
  TiffWalk(Bytes& bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

  Completeness run(std::uint64_t first_ifd) {
    std::vector<std::uint64_t> queue = {first_ifd};
    std::unordered_set<std::uint64_t> seen;
    while (!queue.empty()) {
      const std::uint64_t ifd = queue.back();
      queue.pop_back();
      if (ifd == 0 || !seen.insert(ifd).second) continue;  // the end of a chain, or a cycle
      if (seen.size() > kMaxIfds) return Completeness::Unknown;
      if (auto r = walk_ifd(ifd, queue)) return *r;
    }
    return pieces_ > 0 ? Completeness::Whole : Completeness::Unknown;
  }

 private:
  struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t value_at = 0;  // where the values are: in the entry or elsewhere
  };

  std::uint64_t number(std::span<const std::uint8_t> b) const { return big_ ? big_endian(b) : little_endian(b); }

  static std::uint64_t unit_of(std::uint16_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
      case 3: case 8: return 2;                  // SHORT, SSHORT
      case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
      case 5: case 10: case 12: return 8;          // RATIONAL, SRATIONAL, DOUBLE
      default: return 0;
    }
  }

  // Value `i` of an entry of a usable type.
  std::optional<std::uint64_t> value(const Entry& e, std::uint64_t i) {
    const std::uint64_t unit = unit_of(e.type);  // 2 or 4
    std::array<std::uint8_t, 4> raw{};
    if (!bytes_.get(e.value_at + i * unit, std::span(raw.data(), unit))) return std::nullopt;
    return number(std::span(raw.data(), unit));
  }

  // Nothing to go on, or the verdict.
  std::optional<Completeness> walk_ifd(std::uint64_t ifd, std::vector<std::uint64_t>& queue) {
    auto count_raw = read_array<2>(bytes_, ifd);
    if (!count_raw) return Completeness::Incomplete;
    const std::uint64_t n = number(*count_raw);
    if (!bytes_.has(ifd, 2 + n * 12 + 4)) return Completeness::Incomplete;
    std::optional<Entry> offsets, counts, tiles, tile_counts, jpeg, jpeg_length;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto e = entry(ifd + 2 + i * 12);
      if (!e) return Completeness::Incomplete;
      switch (e->tag) {
        case 0x0111: offsets = *e; break;
        case 0x0117: counts = *e; break;
        case 0x0144: tiles = *e; break;
        case 0x0145: tile_counts = *e; break;
        case 0x0201: jpeg = *e; break;
        case 0x0202: jpeg_length = *e; break;
        case 0x014A:  // SubIFDs
        case 0x8769:  // Exif IFD
          if (!usable(*e) || e->count > kMaxIfds) return Completeness::Unknown;
          for (std::uint64_t k = 0; k < e->count; ++k) {
            auto at = value(*e, k);
            if (!at) return Completeness::Incomplete;
            queue.push_back(*at);
          }
          break;
        default: break;
      }
    }
    for (auto [starts, lengths] : {std::pair{offsets, counts}, std::pair{tiles, tile_counts},
                                   std::pair{jpeg, jpeg_length}}) {
      if (auto r = pieces(starts, lengths)) return r;
    }
    auto next = read_array<4>(bytes_, ifd + 2 + n * 12);
    if (!next) return Completeness::Incomplete;
    queue.push_back(number(*next));
    return std::nullopt;
  }

  // The entry at `at`, with where its values lie: in the entry itself when
  // they fit in four bytes, else at the offset it holds.
  std::optional<Entry> entry(std::uint64_t at) {
    auto raw = read_array<12>(bytes_, at);
    if (!raw) return std::nullopt;
    Entry e{.tag = static_cast<std::uint16_t>(number(std::span(raw->data(), 2))),
            .type = static_cast<std::uint16_t>(number(std::span(raw->data() + 2, 2))),
            .count = number(std::span(raw->data() + 4, 4)),
            .value_at = at + 8};
    if (e.count * unit_of(e.type) > 4) e.value_at = number(std::span(raw->data() + 8, 4));
    return e;
  }

  // Each (start, length) pair must lie inside the file; a start without its
  // length must at least point inside it.
  std::optional<Completeness> pieces(const std::optional<Entry>& starts, const std::optional<Entry>& lengths) {
    if (!starts) return std::nullopt;
    if (!usable(*starts) || (lengths && !usable(*lengths))) return Completeness::Unknown;
    if (!bytes_.has(starts->value_at, starts->count * unit_of(starts->type))) return Completeness::Incomplete;
    if (lengths && !bytes_.has(lengths->value_at, lengths->count * unit_of(lengths->type))) {
      return Completeness::Incomplete;
    }
    const std::uint64_t n = lengths ? std::min(starts->count, lengths->count) : starts->count;
    if (n > kMaxPieces || pieces_ + n > kMaxPieces) return Completeness::Unknown;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto start = value(*starts, i);
      auto length = lengths ? value(*lengths, i) : std::optional<std::uint64_t>(0);
      if (!start || !length) return Completeness::Incomplete;
      if (lengths ? !bytes_.has(*start, *length) : *start >= bytes_.size()) return Completeness::Incomplete;
    }
    pieces_ += n;
    return std::nullopt;
  }

  // Offsets and lengths come as SHORT or LONG.
  static bool usable(const Entry& e) { return e.type == 3 || e.type == 4 || e.type == 13; }

  Bytes& bytes_;
  bool big_;
  std::uint64_t pieces_ = 0;
};

Completeness check_tiff(Bytes& bytes) {
  if (bytes.size() < 8) {
    // Too short to tell the byte order and kind: a start of either order is a start.
    auto first = bytes.byte(0);
    return !first || *first == 'I' || *first == 'M' ? Completeness::Incomplete : Completeness::Unknown;
  }
  auto head = read_array<8>(bytes, 0);
  if (!head) return Completeness::Incomplete;
  const bool little = (*head)[0] == 'I' && (*head)[1] == 'I';
  const bool big = (*head)[0] == 'M' && (*head)[1] == 'M';
  if (!little && !big) return Completeness::Unknown;
  auto number = [&](std::size_t at, std::size_t n) {
    auto b = std::span<const std::uint8_t>(head->data() + at, n);
    return big ? big_endian(b) : little_endian(b);
  };
  // TIFF, and the RAW kinds that change its magic number (Olympus, Panasonic).
  const std::uint64_t magic = number(2, 2);
  if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) return Completeness::Unknown;
  return TiffWalk(bytes, big).run(number(4, 4));
}

// RAF: the header's offsets and lengths of the embedded JPEG, the metadata
// and the raw data, each inside the file.
Completeness check_raf(Bytes& bytes) {
  if (auto early = signature(bytes, "FUJIFILMCCD-RAW ")) return *early;
  auto table = read_array<24>(bytes, 84);
  if (!table) return Completeness::Incomplete;
  bool any = false;
  for (std::size_t at = 0; at < 24; at += 8) {
    const std::uint64_t start = big_endian(std::span(table->data() + at, 4));
    const std::uint64_t length = big_endian(std::span(table->data() + at + 4, 4));
    if (length == 0) continue;
    any = true;
    if (!bytes.has(start, length)) return Completeness::Incomplete;
  }
  return any ? Completeness::Whole : Completeness::Unknown;
}

enum class Kind { None, Jpeg, Png, Movie, Heif, Tiff, Raf };

Kind kind_of(std::string_view ext) {
  struct Row {
    std::string_view ext;
    Kind kind;
  };
  static constexpr std::array<Row, 18> kTable = {{
      {"jpg", Kind::Jpeg},  {"jpeg", Kind::Jpeg}, {"png", Kind::Png},   {"mp4", Kind::Movie}, {"mov", Kind::Movie},
      {"m4v", Kind::Movie}, {"cr3", Kind::Movie}, {"heic", Kind::Heif}, {"cr2", Kind::Tiff},  {"nef", Kind::Tiff},
      {"arw", Kind::Tiff},  {"dng", Kind::Tiff},  {"orf", Kind::Tiff},  {"rw2", Kind::Tiff},  {"pef", Kind::Tiff},
      {"srw", Kind::Tiff},  {"3fr", Kind::Tiff},  {"raf", Kind::Raf},
  }};
  for (const auto& row : kTable) {
    if (row.ext == ext) return row.kind;
  }
  return Kind::None;
}

}  // namespace

bool MemorySource::read(std::span<char> buffer, std::uint64_t offset) const {
  if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return false;
  if (buffer.empty()) return true;
  std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  return true;
}

FileSource::FileSource(const fs::ReadFile& file) : file_(file) {
  if (auto size = file.current_size()) size_ = *size;
}

bool FileSource::read(std::span<char> buffer, std::uint64_t offset) const {
  return file_.read_exact_at(buffer, offset).has_value();
}

bool has_whole_check(std::string_view extension) { return kind_of(extension) != Kind::None; }

Completeness check_whole(std::string_view extension, const ByteSource& source) {
  static constexpr std::array<std::string_view, 2> kMovieBoxes = {"moov", "mdat"};
  static constexpr std::array<std::string_view, 2> kHeifBoxes = {"meta", "mdat"};
  Bytes bytes(source);
  switch (kind_of(extension)) {
    case Kind::Jpeg: return check_jpeg(bytes);
    case Kind::Png: return check_png(bytes);
    case Kind::Movie: return check_iso_media(bytes, kMovieBoxes);
    case Kind::Heif: return check_iso_media(bytes, kHeifBoxes);
    case Kind::Tiff: return check_tiff(bytes);
    case Kind::Raf: return check_raf(bytes);
    case Kind::None: break;
  }
  return Completeness::Unknown;
}

}  // namespace fennick::ingest
