// Telling the service to drop an unfinished multipart upload, and whether it
// has to be told again later.
#include <string>

#include "api/api_client.hpp"
#include "api/responses.hpp"

namespace fennick::api {

core::Result<void> ApiClient::abort_multipart_upload(std::string_view event_id, std::string_view upload_id,
                                                     std::int64_t media_id, const CallBound& bound) {
  const std::string media = std::to_string(media_id);
  auto path = api_path("/events/{}/media/multipart/{}/abort", {event_id, media});
  if (!path) return {};
  auto answer = send_authorized(post_json_request(url(*path), Json{{"upload_id", std::string(upload_id)}}), bound);
  if (!answer) return core::fail(std::move(answer.error()));
  const std::uint16_t status = answer->status;
  if (status == 429 || status >= 500) return core::fail(backend_error_with_retry_after(std::move(*answer)));
  return {};
}

}  // namespace fennick::api
