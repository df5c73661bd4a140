#include "platform/text/unicode_case.hpp"

#include <glib.h>

#include <memory>

namespace fennick::text {

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  // GLib's mapping is the full one (special casing included), unlike towupper.
  const char* first_end = g_utf8_find_next_char(text.data(), text.data() + text.size());
  std::size_t first_length = first_end ? static_cast<std::size_t>(first_end - text.data()) : text.size();
  std::unique_ptr<gchar, decltype(&g_free)> upper(
      g_utf8_strup(text.data(), static_cast<gssize>(first_length)), &g_free);
  return std::string(upper.get()) + std::string(text.substr(first_length));
}

}  // namespace fennick::text
