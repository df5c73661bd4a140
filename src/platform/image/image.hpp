// Pictures for local previews: decode (JPEG, PNG), the EXIF orientation, an
// exact fit-and-resample rule, and JPEG encoding. No GUI library involved.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace fennick::image {

// 8-bit grey (1 channel) or 8-bit RGB (3 channels), rows top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::vector<std::uint8_t> pixels;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Refused beyond this many bytes of pixels, when decoding and when scaling.
inline constexpr std::uint64_t kMaxPictureBytes = 512ull * 1024 * 1024;

// EXIF tag 274 of the primary image (JPEG APP1 or PNG eXIf) when stored as
// unsigned byte, short or long; 1 for anything else.
int exif_orientation(std::span<const std::uint8_t> file);

// True for the orientations that turn the picture by a quarter (5 to 8).
bool swaps_axes(int orientation);

// The size within an `edge` x `edge` box: r = min(E/W, E/H) in double
// precision, each side round(side * r) (halves away from zero), at least 1.
// Enlarges a picture smaller than the box. None when the size overflows.
std::expected<Size, std::string> fit_box(Size turned, std::uint32_t edge);

// The stored size from the file's header alone (JPEG or PNG).
std::expected<Size, std::string> probe(std::span<const std::uint8_t> file);

struct DecodeOptions {
  // JPEG only: decode at the smallest DCT scale that still covers this size
  // (0 x 0: full size). The preview's size stays exact; only the source of
  // the averaging is smaller.
  Size at_least{};
};

// Decodes JPEG or PNG, recognised by content. 16-bit, alpha and palettes
// become 8-bit grey or RGB; alpha is dropped without blending.
std::expected<Picture, std::string> decode(std::span<const std::uint8_t> file, DecodeOptions options = {});

// The picture turned by `orientation` and scaled to exactly `out` (a size in
// the turned picture's axes). Along each axis, with s = source / output in
// single precision, output pixel i is the plain average of source pixels
// ceil(i*s) .. ceil((i+1)*s) - 1; where that range is empty (enlarging) it is
// interpolated linearly between the two neighbours at i*s.
std::expected<Picture, std::string> orient_and_resize(const Picture& picture, int orientation, Size out);

// Baseline JPEG of the given quality (1 to 100), without EXIF.
std::expected<std::string, std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace fennick::image
