// JPEG encoding through TurboJPEG: 4:2:0 for colour, grey kept grey.
#include <turbojpeg.h>

#include <memory>

#include "platform/image/image.hpp"

namespace fennick::image {

namespace {

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

// Expects pixels packed without row padding, as the pitch of 0 tells TurboJPEG. One channel is
// read as grey; any other count is read as RGB.
std::expected<std::string, std::string> encode_jpeg(const Picture& picture, int quality) {
  // TurboJPEG's own limit on a side.
  if (picture.width > 65500 || picture.height > 65500) {
    return std::unexpected("preview too large for JPEG: " + std::to_string(picture.width) + "x" +
                           std::to_string(picture.height));
  }
  std::unique_ptr<void, TjFree> tj(tjInitCompress());
  if (!tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  const bool grey = picture.channels == 1;
  // Starting from null makes TurboJPEG allocate the output buffer and grow it as needed. It must
  // be released with tjFree on both paths, also after a failure, where a buffer may already exist.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), picture.pixels.data(), static_cast<int>(picture.width), 0,
                  static_cast<int>(picture.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0) != 0) {
    tjFree(out);
    return std::unexpected(std::string(tjGetErrorStr2(tj.get())));
  }
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

}  // namespace fennick::image
