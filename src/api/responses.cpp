/*
 * Maps a finished HTTP answer to JSON or to an AppError. The status is judged first and decides
 * whether the body becomes a value or the text of an error; a body that cannot be read fails a 2xx
 * answer but only empties the text of a refusal. The Retry-After helpers form a second path, which
 * puts the header's seconds into the error body for callers that show a wait.
 */
#include "api/responses.hpp"

#include <algorithm>
#include <charconv>

#include "platform/text/ids.hpp"

namespace fennick::api {

std::expected<std::string, http::Error> read_body_text(http::Response& response) {
  auto body = response.take_body();
  if (!body) return std::unexpected(std::move(body.error()));
  return text::utf8_lossy(*body);
}

core::AppError backend_error(http::Response& response) {
  return core::AppError::backend(response.status, read_body_text(response).value_or(""));
}

// 403 has to be tested before the general check, which would otherwise report it as Backend.
core::Result<nlohmann::json> read_json_response(http::Response response) {
  if (response.status == 403) return core::fail(core::AppError::forbidden(read_body_text(response).value_or("")));
  if (!response.is_success()) return core::fail(backend_error(response));
  auto text = read_body_text(response);
  if (!text) return core::fail(core::AppError::http(std::move(text.error())));
  // Tested before parsing, because an empty text is not valid JSON and would come back as an
  // error.
  if (text::is_blank(*text)) return nlohmann::json(nullptr);
  auto tree = core::json::parse_tree(*text);
  if (!tree) return core::fail(core::AppError::json(std::move(tree.error())));
  return std::move(*tree);
}

core::AppError decode_failure(std::string_view body, std::string complaint) {
  // Only a failed read looks again: no record could be made of an answer
  // beyond the tree's limits, whatever its form, and the text says so.
  if (auto refused = core::json::scan_json_text(body)) {
    // The Decode kind matters: decode_named_text rewrites only such errors to its own message, and
    // takes the complaint from the detail.
    return core::AppError::http(
        http::Error{http::ErrorKind::Decode, "error decoding response body: " + *refused, std::move(complaint)});
  }
  return core::AppError::http(http::decode_error(std::move(complaint)));
}

std::optional<std::int64_t> retry_after_seconds_header(const http::Response& response) {
  auto value = response.header("Retry-After");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  // Taken as unsigned char so that bytes above 0x7F fail the range test instead of turning
  // negative.
  bool visible = std::all_of(v.begin(), v.end(), [](unsigned char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
  if (!visible) return std::nullopt;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  bool negative = false;
  // from_chars accepts a minus but no plus, so the sign is taken off here: " +120 " ends as 120. A
  // second sign, as in "+-5", fails the digit test below.
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed with its sign so that the most negative value fits.
  std::string digits = (negative ? "-" : "") + std::string(v);
  std::int64_t seconds = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  // A number beyond 64 bits, such as 9223372036854775808, gives no hint rather than a clamped one.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return seconds;
}

std::string merge_retry_after(std::string_view text, std::optional<std::int64_t> seconds) {
  if (!seconds) return std::string(text);
  auto parsed = core::json::parse_tree(text);
  if (!parsed || !parsed->is_object()) return std::string(text);
  nlohmann::json& document = *parsed;
  auto detail = document.find("detail");
  // With 30 seconds, {"detail":{"code":"x"}} gets the field inside `detail`, while
  // {"detail":"busy"} gets it beside `detail`. A value already there is overwritten.
  if (detail != document.end() && detail->is_object()) {
    (*detail)["retry_after_seconds"] = *seconds;
  } else {
    document["retry_after_seconds"] = *seconds;
  }
  try {
    return document.dump();
  } catch (const nlohmann::json::exception&) {
    return std::string(text);
  }
}

// An unreadable body becomes the empty text, which is not JSON and so passes through the merge
// unchanged: the status is still reported, without the hint.
core::AppError backend_error_with_retry_after(http::Response response) {
  const std::uint16_t status = response.status;
  auto seconds = retry_after_seconds_header(response);
  auto text = read_body_text(response);
  return core::AppError::backend(status, merge_retry_after(text.value_or(""), seconds));
}

}  // namespace fennick::api
