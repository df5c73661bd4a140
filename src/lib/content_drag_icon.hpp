// The built-in drag icon: a 128x128 RGBA PNG compiled in from
// config/pictures/drag-preview.png.
#pragma once

#include <string_view>

namespace fennick::lib {

std::string_view drag_preview_png();

}  // namespace fennick::lib
