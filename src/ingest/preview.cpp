/*
 * Makes a JPEG preview in memory: the extension and size are checked, the whole file is read, and
 * the picture is decoded, turned upright, resized and encoded again. Each step hands its error
 * text straight to the caller. The target box is worked out from the header before decoding, so an
 * oversized result is refused before any pixels are produced.
 */
#include "ingest/preview.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/media_kinds.hpp"
#include "platform/fs/file.hpp"
#include "platform/image/image.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::ingest {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

bool previewable(const std::string& path) {
  auto ext = core::path_extension(path);
  if (!ext || text::utf8_lossy(*ext) != *ext) return false;
  std::string lower = text::to_lower_ascii(*ext);
  return lower == "jpg" || lower == "jpeg" || lower == "png";
}

// The whole file as it is now (a file that shrank meanwhile is decoded short).
std::expected<std::vector<std::uint8_t>, std::string> read_whole(const std::string& path) {
  auto file = fs::ReadFile::open(path);
  if (!file) return std::unexpected(file.error().text);
  // It may have grown since it was measured.
  if (file->size() > PREVIEW_MAX_FILE_BYTES) return std::unexpected(std::string("too large"));
  std::vector<std::uint8_t> bytes(file->size());
  std::size_t done = 0;
  // One read may give fewer bytes than asked, so it repeats from `done` until the buffer is full
  // or a read gives 0. Bytes added to the file after it was opened are not read.
  while (done < bytes.size()) {
    std::span<char> rest(reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done);
    auto n = file->read_at(rest, done);
    if (!n) return std::unexpected(n.error().text);
    if (*n == 0) break;
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> render_preview_jpeg(const std::string& path, std::uint32_t max_edge,
                                                            PreviewOptions options) {
  if (!previewable(path)) return std::unexpected(std::string("unsupported"));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  // Refuses a large file before it is opened; read_whole tests the size again on the open file.
  if (static_cast<std::uint64_t>(st.st_size) > PREVIEW_MAX_FILE_BYTES) return std::unexpected(std::string("too large"));
  auto bytes = read_whole(path);
  if (!bytes) return std::unexpected(bytes.error());

  const int orientation = image::exif_orientation(*bytes);
  auto stored = image::probe(*bytes);
  if (!stored) return std::unexpected(stored.error());
  // The box must be fitted to the upright picture, so width and height trade places when the
  // orientation turns it on its side.
  const bool swap = image::swaps_axes(orientation);
  auto out = image::fit_box(swap ? image::Size{stored->height, stored->width} : *stored, max_edge);
  if (!out) return std::unexpected(out.error());
  // The first factor is widened so that the product, at three bytes a pixel, is computed in 64
  // bits.
  if (std::uint64_t{out->width} * out->height * 3 > image::kMaxPictureBytes) {
    return std::unexpected("preview too large: " + std::to_string(out->width) + "x" + std::to_string(out->height));
  }
  image::DecodeOptions decode;
  // The decoder works on the stored, unturned picture, so the box is turned back for it: an
  // upright target of 750x1000 asks for at least 1000x750.
  if (options.dct_scaling) decode.at_least = swap ? image::Size{out->height, out->width} : *out;
  auto picture = image::decode(*bytes, decode);
  if (!picture) return std::unexpected(picture.error());
  // The file's bytes are no longer needed; clear alone would keep their memory while the resized
  // picture is allocated.
  bytes->clear();
  bytes->shrink_to_fit();
  auto scaled = image::orient_and_resize(*picture, orientation, *out);
  if (!scaled) return std::unexpected(scaled.error());
  return image::encode_jpeg(*scaled, PREVIEW_JPEG_QUALITY);
}

std::expected<std::string, std::string> render_local_preview(const std::string& path, std::uint32_t max_edge,
                                                             PreviewOptions options) {
  auto jpeg = render_preview_jpeg(path, max_edge, options);
  if (!jpeg) return std::unexpected(jpeg.error());
  return "data:image/jpeg;base64," + text::base64_encode(*jpeg, text::Base64Alphabet::Standard);
}

}  // namespace fennick::ingest
