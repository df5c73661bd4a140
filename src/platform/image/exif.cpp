// The orientation tag, read with libexif from a JPEG's APP1 segment or a
// PNG's eXIf chunk.
#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/image/image.hpp"

namespace fennick::image {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The eXIf chunk's data (a TIFF structure), or empty.
std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> file) {
  std::size_t at = sizeof kPngSignature;
  while (at + 12 <= file.size()) {
    std::uint32_t length = be32(&file[at]);
    std::string_view type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (length > file.size() - at - 12) return {};
    if (type == "eXIf") return file.subspan(at + 8, length);
    if (type == "IDAT" || type == "IEND") return {};
    at += 12 + length;
  }
  return {};
}

struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

int orientation_of(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<ExifData, ExifDataUnref> exif(exif_data_new());
  if (!exif) return 1;
  // Read the tags as stored: the "fix to the specification" pass would turn a
  // wrongly typed orientation into a short.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(exif.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->components == 0 || !entry->data) return 1;
  ExifByteOrder order = exif_data_get_byte_order(exif.get());
  switch (entry->format) {
    case EXIF_FORMAT_BYTE: return entry->size >= 1 ? entry->data[0] : 1;
    case EXIF_FORMAT_SHORT: return entry->size >= 2 ? exif_get_short(entry->data, order) : 1;
    case EXIF_FORMAT_LONG: {
      if (entry->size < 4) return 1;
      ExifLong value = exif_get_long(entry->data, order);
      return value > 8 ? 0 : static_cast<int>(value);
    }
    default: return 1;
  }
}

}  // namespace

int exif_orientation(std::span<const std::uint8_t> file) {
  if (file.size() > sizeof kPngSignature && std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0) {
    auto tiff = png_exif(file);
    if (tiff.empty()) return 1;
    // libexif takes a bare TIFF structure behind the APP1 segment's header.
    std::vector<std::uint8_t> wrapped = {'E', 'x', 'i', 'f', 0, 0};
    wrapped.insert(wrapped.end(), tiff.begin(), tiff.end());
    return orientation_of(wrapped.data(), wrapped.size());
  }
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return 1;
  return orientation_of(file.data(), file.size());
}

bool swaps_axes(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace fennick::image
