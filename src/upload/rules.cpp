/*
 * Turns settings, service answers and transfer timings into the decisions and figures an upload
 * runs on. The free functions keep no state between calls; apart from the environment read in
 * upload_concurrency, their results depend on their arguments alone. The throttle, the speed
 * average and the send rate do keep state and take no lock, so callers sharing one across threads
 * must serialise access. The two time-based classes are handed their time points and never read a
 * clock. Saved parts make a round trip: the writer's text is what the parser accepts.
 */
#include "upload/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/strict_json.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::upload {

namespace {

// A non-negative integer member of a JSON object, or none.
std::optional<std::uint64_t> whole_seconds(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  // A negative number, a fraction such as 2.5 or a number in quotes ends here and counts as no
  // request at all.
  return std::nullopt;
}

std::optional<std::uint64_t> asked_delay(const core::AppError& error) {
  if (!error.is(core::AppError::Kind::Backend) || !error.text()) return std::nullopt;
  // The body is the service's; refuse what the strict reader would refuse (deep nesting).
  if (!core::json::parse(*error.text())) return std::nullopt;
  // The strict parse above is only a gate and its value is dropped. With exceptions off, a failure
  // here gives a discarded value instead of throwing.
  nlohmann::json body = nlohmann::json::parse(*error.text(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  // A "detail" that is plain text or lacks a usable number does not end the search; the top level
  // is still tried.
  if (auto detail = body.find("detail"); detail != body.end()) {
    if (auto seconds = whole_seconds(*detail, "retry_after_seconds")) return seconds;
  }
  return whole_seconds(body, "retry_after_seconds");
}

}  // namespace

std::uint32_t parse_upload_concurrency(std::optional<std::string_view> raw) {
  if (!raw) return DEFAULT_UPLOAD_CONCURRENCY;
  std::string_view text = text::trim_unicode(*raw);
  // from_chars takes no leading plus, so one is removed here; a second one fails the digit check
  // and gives the default.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return DEFAULT_UPLOAD_CONCURRENCY;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too large for 64 bits give the default 16, whereas a readable 500 is clamped to 32.
  if (ec != std::errc() || end != text.data() + text.size()) return DEFAULT_UPLOAD_CONCURRENCY;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, MAX_UPLOAD_CONCURRENCY));
}

std::uint32_t upload_concurrency() {
  // Text that is not UTF-8 holds something other than digits and gives the default too.
  const char* raw = std::getenv("FENNICK_UPLOAD_CONCURRENCY");
  if (!raw) return parse_upload_concurrency(std::nullopt);
  return parse_upload_concurrency(std::string_view(raw));
}

bool is_retryable(const core::AppError& error) {
  using Kind = core::AppError::Kind;
  switch (error.kind()) {
    case Kind::Transient:
      return true;
    case Kind::Backend:
      return error.status() == 429 || (error.status() >= 500 && error.status() <= 599);
    case Kind::Http: {
      const http::Error* e = error.http_error();
      // An Http error that carries no transport detail is not retried.
      return e && (e->is_timeout() || e->is_connect() || e->is_request());
    }
    default:
      return false;
  }
}

// A Backend status outside 400 to 599 is neither a refusal nor retryable, so the two tests are not
// opposites.
bool is_refusal(const core::AppError& error) {
  return error.is(core::AppError::Kind::Backend) && error.status() >= 400 && error.status() <= 499 &&
         error.status() != 429;
}

std::uint64_t retry_delay_seconds(const core::AppError& error, std::uint32_t attempt) {
  // A delay the service asks for replaces the back-off whatever the attempt number; the floor of 1
  // keeps a 0 from meaning an immediate retry.
  if (auto asked = asked_delay(error)) return std::clamp<std::uint64_t>(*asked, 1, RETRY_MAX_DELAY);
  // Attempt 0 waits 5 seconds, attempt 3 waits 40, and from attempt 6 on 5 << 6 = 320 is cut to
  // 300. Bounding the shift keeps a large attempt number from shifting past the width of the type.
  return std::min(RETRY_BASE_DELAY << std::min<std::uint32_t>(attempt, 6), RETRY_MAX_DELAY);
}

bool ProgressThrottle::admit(TimePoint now, bool force) {
  // A held-back call leaves last_ alone, so the interval runs from the last admitted event and a
  // steady stream of calls cannot postpone the next one forever.
  if (!force && now - last_ < interval_) return false;
  last_ = now;
  return true;
}

void SpeedAverage::record(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
  if (bytes == 0) return;
  double seconds = std::chrono::duration<double>(elapsed).count();
  if (!(seconds > 0)) return;
  double sample = static_cast<double>(bytes) / 1048576.0 / seconds;
  if (!std::isfinite(sample) || sample == 0.0) return;
  // A value of 0 means no sample yet, which is why zero samples are dropped above. After 10, a
  // sample of 20 gives 0.3 * 20 + 0.7 * 10 = 13.
  value_ = value_ > 0 ? 0.3 * sample + 0.7 * value_ : sample;
}

void SendRate::record(TimePoint started, TimePoint ended, std::uint64_t bytes) {
  if (bytes == 0 || ended < started) return;
  sent_.push_back({started, ended, bytes});
  // What ended before the window's start no longer counts.
  const TimePoint from = cutoff();
  std::erase_if(sent_, [&](const Sent& s) { return s.ended < from; });
}

// With a 5 second window and transfers at 0–4 s and 10–13 s, the later one fills 3 seconds and the
// earlier one supplies the last 2, so the window begins at 2 s.
SendRate::TimePoint SendRate::cutoff() const {
  // Walk the sending time back from the latest end, merging overlapping transfers,
  // until the window is full; gaps between them are skipped, not counted.
  std::vector<Sent> by_end = sent_;
  std::ranges::sort(by_end, std::ranges::greater{}, &Sent::ended);
  std::chrono::nanoseconds left = window_;
  TimePoint edge = TimePoint::max();  // start of the sending time counted so far
  TimePoint from = by_end.empty() ? TimePoint{} : by_end.front().ended;
  for (const Sent& s : by_end) {
    // Clipping to the edge counts only the stretch not already covered by transfers that ended
    // later.
    const TimePoint end = std::min(s.ended, edge);
    if (s.started >= end) continue;  // lies within what is counted already
    if (end - s.started >= left) return end - left;
    left -= end - s.started;
    edge = s.started;
    from = s.started;
  }
  // The window was never filled, so all sending time counts, from its earliest start.
  return from;
}

double SendRate::mbps() const {
  if (sent_.empty()) return 0.0;
  const TimePoint from = cutoff();
  double bytes = 0;
  std::vector<std::pair<TimePoint, TimePoint>> spans;
  for (const Sent& s : sent_) {
    if (s.ended < from) continue;
    const TimePoint start = std::max(s.started, from);
    const auto whole = s.ended - s.started;
    // A transfer reaching back before the window counts with its share inside it.
    bytes += whole.count() > 0 ? static_cast<double>(s.bytes) * static_cast<double>((s.ended - start).count()) /
                                     static_cast<double>(whole.count())
                               : static_cast<double>(s.bytes);
    spans.emplace_back(start, s.ended);
  }
  // Bytes of overlapping transfers add up but their time counts once: 3 MiB during 0–2 s and 3 MiB
  // during 1–3 s make 6 MiB in 3 s, or 2 MiB/s. Sorting by start lets one pass with a moving reach
  // merge the spans.
  std::ranges::sort(spans);
  std::chrono::nanoseconds busy{0};
  TimePoint reach = from;
  for (const auto& [start, end] : spans) {
    if (end <= reach) continue;
    busy += end - std::max(start, reach);
    reach = end;
  }
  const double seconds = std::chrono::duration<double>(busy).count();
  if (!(seconds > 0)) return 0.0;
  const double rate = bytes / 1048576.0 / seconds;
  return std::isfinite(rate) ? rate : 0.0;
}

std::expected<std::vector<PartRange>, std::string> plan_parts(std::uint64_t file_size, std::uint64_t part_size,
                                                             std::uint32_t part_count, PlanLimits limits) {
  const std::string head = "the service's multipart plan (" + std::to_string(part_count) + " parts of " +
                           std::to_string(part_size) + " bytes) ";
  auto refuse = [&](std::string_view why) {
    return std::unexpected(head + "does not cover the file of " + std::to_string(file_size) + " bytes: " +
                           std::string(why));
  };
  auto beyond = [&](std::string_view why) { return std::unexpected(head + "is refused: " + std::string(why)); };
  // These zero checks must come first: the arithmetic below divides by the part count and
  // subtracts 1 from both the count and the file size.
  if (part_size == 0) return refuse("the part size is 0");
  if (part_count == 0) return refuse("there are no parts");
  if (file_size == 0) return refuse("the file is empty");
  if (part_count > limits.max_parts) return beyond("more than " + std::to_string(limits.max_parts) + " parts");
  // Every part but the last has the part size; a lone part may be as short as the file.
  if (part_count > 1 && part_size < limits.min_part_size) {
    return beyond("parts under " + std::to_string(limits.min_part_size) + " bytes");
  }
  // (count - 1) * size < file size, without forming a product that overflows.
  const std::uint64_t before_last = part_count - 1;
  // With the minimum size lowered, 100 bytes in 3 parts of 40 pass, since 99 / 2 = 49, and give
  // lengths 40, 40 and 20. A count of 4 fails, since 99 / 3 = 33 is below 40.
  if (before_last > 0 && part_size > (file_size - 1) / before_last) return refuse("the last part starts past the end");
  // file size <= count * size; a product beyond 64 bits covers any file.
  if (part_size <= std::numeric_limits<std::uint64_t>::max() / part_count &&
      std::uint64_t{part_count} * part_size < file_size) {
    return refuse("the parts end before the file does");
  }
  std::vector<PartRange> parts;
  parts.reserve(part_count);
  for (std::uint32_t n = 1; n <= part_count; ++n) {
    // The check on the last part's start keeps every offset below the file size, so neither this
    // product nor the subtraction below can wrap, and no part is empty.
    std::uint64_t offset = (n - 1) * part_size;
    parts.push_back({n, offset, std::min(part_size, file_size - offset)});
  }
  return parts;
}

std::uint8_t multipart_pct(std::size_t done, std::uint32_t count) {
  // Multiplying before dividing keeps the fraction: 1 of 3 gives 20 + 75 / 3 = 45. A count of 0 is
  // treated as 1.
  std::uint64_t step = 20 + 75 * std::uint64_t{done} / std::max<std::uint64_t>(count, 1);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(step, 95));
}

std::string saved_parts_json(const std::vector<CompletedPart>& parts) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& p : parts) out.push_back(nlohmann::json::array({p.part_number, p.etag}));
  try {
    // dump throws on invalid UTF-8, so one bad ETag drops the whole list, not just its own part.
    return out.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";  // an ETag that is not UTF-8
  }
}

// All or nothing: one malformed pair rejects the whole text, while "[]" gives an empty list rather
// than none.
std::optional<std::vector<CompletedPart>> parse_saved_parts(std::string_view text) {
  auto parsed = core::json::parse(text);
  if (!parsed || parsed->kind != core::json::Value::Kind::Array) return std::nullopt;
  std::vector<CompletedPart> parts;
  for (const auto& item : parsed->items) {
    using Kind = core::json::Value::Kind;
    if (item.kind != Kind::Array || item.items.size() != 2) return std::nullopt;
    const auto& number = item.items[0];
    const auto& etag = item.items[1];
    std::uint64_t n = 0;
    if (number.kind == Kind::Uint) {
      n = number.uint_value;
    } else if (number.kind == Kind::Int && number.int_value >= 0) {
      n = static_cast<std::uint64_t>(number.int_value);
    } else {
      return std::nullopt;
    }
    // The range is checked before the narrowing cast, which would otherwise turn 4294967297 into
    // part 1.
    if (n > std::numeric_limits<std::uint32_t>::max() || etag.kind != Kind::String) return std::nullopt;
    parts.push_back({static_cast<std::uint32_t>(n), etag.string});
  }
  return parts;
}

// An empty header passes and gives an empty string, which is distinct from none; spaces are kept
// too.
std::optional<std::string> usable_etag(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  for (unsigned char c : *header) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  return std::string(*header);
}

}  // namespace fennick::upload
