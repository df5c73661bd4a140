// Unicode letter case, for shown texts (ASCII case is encoding.hpp's).
#pragma once

#include <string>
#include <string_view>

namespace fennick::text {

// The full upper-case mapping of the first character ("ß" gives "SS",
// special casing included), the rest unchanged; UTF-8 in and out.
std::string upper_first(std::string_view text);

}  // namespace fennick::text
