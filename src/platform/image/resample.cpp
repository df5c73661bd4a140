// The preview's fit and resampling rule. The picture is scaled in its stored
// axes and turned afterwards, which is cheap on the small result; the taps of
// each axis are worked out in the turned picture's axes and mirrored where
// the turn mirrors, so the result equals turning first and scaling after.
#include <algorithm>
#include <cmath>

#include "platform/image/image.hpp"

namespace fennick::image {

namespace {

// The source pixels one output pixel draws on, with their weights.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t weights = 0;  // offset into Axis::weight
};

struct Axis {
  std::vector<Tap> taps;
  std::vector<float> weight;
};

// Output pixel i of n over a source axis of `source` pixels: the plain
// average of [ceil(i*s), ceil((i+1)*s)), or, where that is empty, linear
// interpolation at i*s. Mirrored: indices counted from the other end.
Axis make_axis(std::uint32_t source, std::uint32_t n, bool mirrored) {
  Axis axis;
  axis.taps.resize(n);
  const float s = static_cast<float>(source) / static_cast<float>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float from = static_cast<float>(i) * s;
    auto start = static_cast<std::uint32_t>(std::min<float>(std::ceil(from), static_cast<float>(source - 1)));
    auto end = static_cast<std::uint32_t>(std::min<float>(std::ceil(static_cast<float>(i + 1) * s),
                                                          static_cast<float>(source)));
    Tap tap;
    tap.weights = static_cast<std::uint32_t>(axis.weight.size());
    if (end > start) {
      tap.first = start;
      tap.count = end - start;
      axis.weight.insert(axis.weight.end(), tap.count, 1.0f / static_cast<float>(tap.count));
    } else {
      auto left = static_cast<std::uint32_t>(std::min<float>(std::floor(from), static_cast<float>(source - 1)));
      float f = from - std::floor(from);
      tap.first = left;
      if (left + 1 < source) {
        tap.count = 2;
        axis.weight.push_back(1.0f - f);
        axis.weight.push_back(f);
      } else {
        tap.count = 1;
        axis.weight.push_back(1.0f);
      }
    }
    if (mirrored) {
      tap.first = source - (tap.first + tap.count);
      std::reverse(axis.weight.begin() + tap.weights, axis.weight.end());
    }
    axis.taps[mirrored ? n - 1 - i : i] = tap;
  }
  return axis;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Scales in the stored axes with the given taps; one row of floats at a time.
Picture scale(const Picture& in, const Axis& xs, const Axis& ys) {
  const std::uint32_t ch = in.channels;
  Picture out{static_cast<std::uint32_t>(xs.taps.size()), static_cast<std::uint32_t>(ys.taps.size()), ch, {}};
  out.pixels.resize(std::size_t{out.width} * out.height * ch);
  std::vector<float> row(std::size_t{in.width} * ch);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Tap& ty = ys.taps[y];
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::uint32_t k = 0; k < ty.count; ++k) {
      const float w = ys.weight[ty.weights + k];
      const std::uint8_t* src = in.pixels.data() + std::size_t{ty.first + k} * in.width * ch;
      for (std::size_t j = 0; j < row.size(); ++j) row[j] += w * static_cast<float>(src[j]);
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out.width * ch;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Tap& tx = xs.taps[x];
      for (std::uint32_t c = 0; c < ch; ++c) {
        float sum = 0;
        for (std::uint32_t k = 0; k < tx.count; ++k) {
          sum += xs.weight[tx.weights + k] * row[std::size_t{tx.first + k} * ch + c];
        }
        dst[std::size_t{x} * ch + c] = to_byte(sum);
      }
    }
  }
  return out;
}

// Where turned pixel (x, y) of a w x h turned picture lies in the stored one
// (of `stored` size).
struct Turn {
  int orientation;
  Size stored;
  std::pair<std::uint32_t, std::uint32_t> source(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t W = stored.width, H = stored.height;
    switch (orientation) {
      case 2: return {W - 1 - x, y};
      case 3: return {W - 1 - x, H - 1 - y};
      case 4: return {x, H - 1 - y};
      case 5: return {y, x};
      case 6: return {y, H - 1 - x};
      case 7: return {W - 1 - y, H - 1 - x};
      case 8: return {W - 1 - y, x};
      default: return {x, y};
    }
  }
};

Picture turn(const Picture& in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const bool swap = swaps_axes(orientation);
  Picture out{swap ? in.height : in.width, swap ? in.width : in.height, in.channels, {}};
  out.pixels.resize(in.pixels.size());
  Turn t{orientation, {in.width, in.height}};
  const std::uint32_t ch = in.channels;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      auto [sx, sy] = t.source(x, y);
      std::copy_n(in.pixels.data() + (std::size_t{sy} * in.width + sx) * ch, ch,
                  out.pixels.data() + (std::size_t{y} * out.width + x) * ch);
    }
  }
  return out;
}

}  // namespace

std::expected<Size, std::string> fit_box(Size turned, std::uint32_t edge) {
  if (turned.width == 0 || turned.height == 0) return std::unexpected(std::string("image has no pixels"));
  const double r = std::min(static_cast<double>(edge) / turned.width, static_cast<double>(edge) / turned.height);
  const double w = std::max(1.0, std::round(turned.width * r));
  const double h = std::max(1.0, std::round(turned.height * r));
  if (w > 4294967295.0 || h > 4294967295.0) {
    return std::unexpected("preview too large: " + std::to_string(edge) + " pixels");
  }
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<Picture, std::string> orient_and_resize(const Picture& picture, int orientation, Size out) {
  if (std::uint64_t{out.width} * out.height * picture.channels > kMaxPictureBytes) {
    return std::unexpected("preview too large: " + std::to_string(out.width) + "x" + std::to_string(out.height));
  }
  if (picture.width == 0 || picture.height == 0) return std::unexpected(std::string("image has no pixels"));
  if (orientation < 1 || orientation > 8) orientation = 1;
  const bool swap = swaps_axes(orientation);
  // Which turned axes run against the stored ones.
  const bool mirror_tx = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool mirror_ty = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  const Size turned = swap ? Size{picture.height, picture.width} : Size{picture.width, picture.height};
  Axis tx = make_axis(turned.width, out.width, mirror_tx);
  Axis ty = make_axis(turned.height, out.height, mirror_ty);
  // Stored x is turned x unless the turn swaps the axes.
  Picture scaled = swap ? scale(picture, ty, tx) : scale(picture, tx, ty);
  return turn(scaled, orientation);
}

}  // namespace fennick::image
