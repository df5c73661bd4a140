// The JSON depth guard: JSON from the page or the service is refused with a
// clear text before it becomes a tree too deep or too large to copy, write
// or free without exhausting the stack or the memory.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fennick::text {

// Deeper documents than this are refused wherever JSON is read or written
// again: no answer of the service nests anywhere near it, and it keeps
// hostile input from exhausting the stack (nlohmann's writer and copies recurse).
inline constexpr std::size_t kMaxJsonDepth = 256;
// Values one JSON text read as a tree may hold: a tree costs some 50 to 100
// bytes a value, whatever the text's size.
inline constexpr std::size_t kMaxTreeValues = std::size_t{1} << 20;

// "JSON nested deeper than 256 levels"
std::string json_depth_error();

// Why the text must not become a tree: nested deeper than kMaxJsonDepth, or
// more than `max_values` values (counted by their commas, without parsing).
std::optional<std::string> scan_json_text(std::string_view text, std::size_t max_values = kMaxTreeValues);
// nlohmann's tree of the text, once scan_json_text lets it through; the
// failure is a clear text (the parser's own for malformed JSON).
std::expected<nlohmann::json, std::string> parse_tree(std::string_view text,
                                                      std::size_t max_values = kMaxTreeValues);
// Why a tree made elsewhere (the page's arguments) cannot be copied or
// written: deeper than kMaxJsonDepth, or a string or key that is not UTF-8.
// Walks without recursion.
std::optional<std::string> check_tree(const nlohmann::json& value);

}  // namespace fennick::text
