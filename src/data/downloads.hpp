// Downloads into a folder the user picked: one link, the selected media with
// their paced allowance requests, the RAW originals, and the camera
// certificate. Every file goes through the download writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.hpp"
#include "data/download_writer.hpp"
#include "data/frame.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::data {

// The least time between the starts of two allowance requests of one call.
inline constexpr std::chrono::milliseconds DOWNLOAD_REQUEST_SPACING{2100};
// The certificate some cameras need before they trust the service's FTPS server.
inline constexpr std::string_view ROOT_CERT_NAME = "fennick-ROOT.CER";

using SteadyTime = runtime::SteadyClock::time_point;

// Time as the downloads see it; tests give a clock of their own.
struct DownloadTimings {
  std::chrono::milliseconds spacing = DOWNLOAD_REQUEST_SPACING;
  TransferBound transfer;
  runtime::SteadyClockPtr clock = runtime::steady_clock();
};

// Start-to-start spacing of requests: how long to wait before the next one.
class Pacer {
 public:
  explicit Pacer(std::chrono::steady_clock::duration spacing) : spacing_(spacing) {}
  // Zero for the first request and once the spacing has passed (exactly
  // the spacing included).
  std::chrono::steady_clock::duration wait_before(SteadyTime now) const;
  void started(SteadyTime at) { last_start_ = at; }

 private:
  std::chrono::steady_clock::duration spacing_;
  std::optional<SteadyTime> last_start_;
};

struct DownloadItem {
  std::int64_t media_id = 0;
  std::string url;
  std::string filename;
};

// A DownloadItem from an object with its three keys (others ignored) or an
// array of exactly three elements in the order media_id, url, filename.
std::expected<DownloadItem, std::string> read_download_item(const lib::Json& value);
std::expected<std::vector<DownloadItem>, std::string> read_download_items(const lib::Json& value);

// The text a batch stops with when the service refuses it with 429: its
// JSON body (a text that is not JSON becomes {"detail": text}) with saved,
// failed and requested added inside an object detail, else beside the
// body's keys; any other JSON is written back unchanged.
std::string download_limit_error(std::string_view body, std::uint32_t saved, std::uint32_t failed,
                                 std::uint32_t requested);

// download_url_to, download_selected, download_raw_selected and
// camera_root_cert_save on these timings.
std::vector<lib::Command> download_commands(DownloadTimings timings);

}  // namespace fennick::data

FENNICK_RECORD(fennick::data::DownloadItem, required("media_id", &fennick::data::DownloadItem::media_id),
               required("url", &fennick::data::DownloadItem::url),
               required("filename", &fennick::data::DownloadItem::filename));
