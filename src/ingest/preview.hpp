// Local previews: a small, upright JPEG of a local photo as a data URL, for
// the interface's thumbnails and viewer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace fennick::ingest {

// The largest file accepted (300 MiB); a file of exactly this size is read.
inline constexpr std::uint64_t PREVIEW_MAX_FILE_BYTES = 314'572'800;
inline constexpr int PREVIEW_JPEG_QUALITY = 75;

struct PreviewOptions {
  // Decode a JPEG far larger than the box at a reduced DCT scale first.
  bool dct_scaling = true;
};

// The JPEG bytes of the preview. Failure texts: "unsupported" (extension not
// jpg, jpeg or png in any ASCII case), the I/O error, "too large", the
// decoder's or encoder's text, or "preview too large: ..." for a box whose
// picture would not fit in memory.
std::expected<std::string, std::string> render_preview_jpeg(const std::string& path, std::uint32_t max_edge,
                                                            PreviewOptions options = {});

// "data:image/jpeg;base64," followed by the preview's Base64.
std::expected<std::string, std::string> render_local_preview(const std::string& path, std::uint32_t max_edge,
                                                             PreviewOptions options = {});

}  // namespace fennick::ingest
