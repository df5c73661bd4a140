// SHA-256 and random bytes from OpenSSL, so that nothing above platform/
// names OpenSSL.
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fennick::text {

// SHA-256 of the parts taken in order as one text: 32 bytes, or OpenSSL's
// failure (only when memory runs out) as a text.
std::expected<std::string, std::string> sha256(std::initializer_list<std::string_view> parts);

// Lower-case hexadecimal, two digits a byte.
std::string hex_lower(std::string_view bytes);

// `count` bytes of OpenSSL's random source, or the source's own error text.
std::expected<std::string, std::string> random_bytes(std::size_t count);

}  // namespace fennick::text
