// The upload engine's rules as plain functions and small classes without
// threads or I/O: slot count, retry classification and back-off, the progress
// throttle, the speed average, the send rate, the multipart plan, saved parts, content types.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace fennick::upload {

inline constexpr std::uint32_t DEFAULT_UPLOAD_CONCURRENCY = 16;
inline constexpr std::uint32_t MAX_UPLOAD_CONCURRENCY = 32;
inline constexpr std::uint64_t MULTIPART_THRESHOLD = std::uint64_t{64} << 20;
inline constexpr std::uint32_t MAX_AUTO_RETRY_COUNT = 5;
inline constexpr std::uint64_t RETRY_BASE_DELAY = 5;   // seconds
inline constexpr std::uint64_t RETRY_MAX_DELAY = 300;  // seconds
inline constexpr std::size_t PART_CONCURRENCY = 4;
inline constexpr std::chrono::milliseconds PROGRESS_EMIT_INTERVAL{250};
inline constexpr std::chrono::seconds WORKER_IDLE_SLEEP{3};
inline constexpr std::chrono::seconds PART_PUT_TIMEOUT{900};
// How long a job whose watched file was replaced waits for the watch to record
// the new file before it looks again (the watch's record makes it due at once).
inline constexpr std::chrono::seconds kWatchRecordWait{30};
// Object storage takes at most this many parts, each but the last at least
// this long; a plan beyond them would also cost memory in proportion to it.
inline constexpr std::uint32_t MAX_PART_COUNT = 10000;
inline constexpr std::uint64_t MIN_PART_SIZE = std::uint64_t{5} << 20;

// The slot count from the text of FENNICK_UPLOAD_CONCURRENCY (none: unset):
// trimmed, an optional "+", decimal digits that fit 64 bits; 0 gives 1, 32
// and above give 32, anything unreadable gives 16.
std::uint32_t parse_upload_concurrency(std::optional<std::string_view> raw);
// Reads the variable now.
std::uint32_t upload_concurrency();

// Passing faults worth another attempt: Transient, Backend 429 and 5xx, and
// transport failures that happened while connecting or sending or ran out of time.
bool is_retryable(const core::AppError& error);

// The service said no for good (a 4xx other than 429): it will say so again.
bool is_refusal(const core::AppError& error);

// Seconds to wait before the next attempt: the service's retry_after_seconds
// from a Backend body ("detail" first, then the top level; 0 gives 1, capped
// at 300), else 5 doubled per earlier attempt (at most 6 times), capped at 300.
std::uint64_t retry_delay_seconds(const core::AppError& error, std::uint32_t attempt);

// At most one unforced progress event per interval; a forced one always goes
// and restarts the interval. The first unforced one is never held back.
class ProgressThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  ProgressThrottle(TimePoint now, std::chrono::milliseconds interval)
      : interval_(interval), last_(now - interval) {}
  // True when an event may go now; it then counts as sent.
  bool admit(TimePoint now, bool force);

 private:
  std::chrono::milliseconds interval_;
  TimePoint last_;
};

// Smoothed upload speed in MiB/s: the first sample is taken as it is, later
// ones weigh 0.3 against 0.7 for the value so far. It never decays.
class SpeedAverage {
 public:
  void record(std::uint64_t bytes, std::chrono::nanoseconds elapsed);
  double mbps() const { return value_; }

 private:
  double value_ = 0.0;
};

// The rate at which bytes go out now: the bytes of the last `window` of time
// during which anything was being sent, over that time, in MiB/s. Transfers
// report when they ran and what they sent; overlapping ones add up, and the
// gaps between them (requests to the service, nothing queued) count for
// nothing, so the figure is what the link carries, not a per-file average.
inline constexpr std::chrono::seconds SEND_RATE_WINDOW{5};

class SendRate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit SendRate(std::chrono::nanoseconds window = SEND_RATE_WINDOW) : window_(window) {}

  // One transfer that sent `bytes` between `started` and `ended`.
  void record(TimePoint started, TimePoint ended, std::uint64_t bytes);
  // 0 until something was sent.
  double mbps() const;

 private:
  struct Sent {
    TimePoint started;
    TimePoint ended;
    std::uint64_t bytes;
  };
  // Where the last `window_` of sending time begins.
  TimePoint cutoff() const;

  std::chrono::nanoseconds window_;
  std::vector<Sent> sent_;
};

// One part of a multipart upload: 1-based number, byte offset and length.
struct PartRange {
  std::uint32_t number = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// What a plan may ask for: the storage's own bounds (tests lower the size).
struct PlanLimits {
  std::uint32_t max_parts = MAX_PART_COUNT;
  std::uint64_t min_part_size = MIN_PART_SIZE;
};

// The parts of the service's plan, refused unless it covers the file exactly:
// part_size > 0 and (count - 1) * size < file size <= count * size, computed
// without overflow. A plan that leaves bytes out would complete a truncated
// object; one with empty trailing parts would be refused by storage anyway.
// A plan beyond the limits is refused before anything is reserved for it: a
// service answering 1-byte parts must not make us hold a record per byte.
std::expected<std::vector<PartRange>, std::string> plan_parts(std::uint64_t file_size, std::uint64_t part_size,
                                                             std::uint32_t part_count, PlanLimits limits = {});

// Job progress after `done` of `count` parts: 20 up to at most 95.
std::uint8_t multipart_pct(std::size_t done, std::uint32_t count);

// One sent part: its number and the ETag storage answered.
struct CompletedPart {
  std::uint32_t part_number = 0;
  std::string etag;
  bool operator==(const CompletedPart&) const = default;
};

// The saved-parts text kept in the job row: [[1,"etag"],[2,"etag"]] compactly.
std::string saved_parts_json(const std::vector<CompletedPart>& parts);
// Reads it back; none unless it is an array of [number 0..2^32-1, string] pairs.
std::optional<std::vector<CompletedPart>> parse_saved_parts(std::string_view text);

// The ETag of a part PUT answer, or none when absent or holding a byte that is
// neither visible ASCII nor a tab. Quotes stay.
std::optional<std::string> usable_etag(std::optional<std::string_view> header);

}  // namespace fennick::upload
