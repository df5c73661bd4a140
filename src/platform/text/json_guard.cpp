/*
 * Holds JSON to limits on nesting and size. parse_tree scans the raw text first and builds a tree
 * only when the scan refuses nothing, while check_tree applies the same depth limit to an existing
 * tree and also checks its strings and keys. From the scan and the tree check, an empty optional
 * means accepted.
 */
#include "platform/text/json_guard.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "platform/text/ids.hpp"

namespace fennick::text {

std::string json_depth_error() { return fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth); }

std::optional<std::string> scan_json_text(std::string_view text, std::size_t max_values) {
  std::size_t depth = 0;
  // Starts at one and grows with each comma outside strings, so [1,2,3] counts three and is
  // refused when max_values is 2.
  std::size_t values = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string and expose its
        // brackets to the count.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) return json_depth_error();
        break;
      case ']':
      case '}':
        // An unmatched closer would wrap the unsigned depth; such text is left for the parser to
        // reject.
        if (depth > 0) --depth;
        break;
      case ',':
        if (++values > max_values) return fmt::format("JSON with more than {} values", max_values);
        break;
      default: break;
    }
  }
  return std::nullopt;
}

std::expected<nlohmann::json, std::string> parse_tree(std::string_view text, std::size_t max_values) {
  if (auto refused = scan_json_text(text, max_values)) return std::unexpected(std::move(*refused));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<std::string> check_tree(const nlohmann::json& root) {
  // Walked with a stack of its own: the point is not to recurse.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      if (!is_valid_utf8(value->get_ref<const std::string&>())) return std::string("invalid UTF-8 in a string");
      continue;
    }
    if (!value->is_structured()) continue;
    // The root is level 1 and scalars have already been passed over, so a number inside the
    // deepest permitted container is accepted.
    if (depth > kMaxJsonDepth) return json_depth_error();
    if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        if (!is_valid_utf8(it.key())) return std::string("invalid UTF-8 in a key");
        stack.emplace_back(&*it, depth + 1);
      }
    } else {
      for (const auto& item : *value) stack.emplace_back(&item, depth + 1);
    }
  }
  return std::nullopt;
}

}  // namespace fennick::text
