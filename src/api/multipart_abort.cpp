// Telling the service to drop an unfinished multipart upload: best effort.
#include <string>

#include "api/api_client.hpp"

namespace fennick::api {

void ApiClient::abort_multipart_upload(std::string_view event_id, std::string_view upload_id,
                                       std::int64_t media_id) {
  const std::string media = std::to_string(media_id);
  auto path = api_path("/events/{}/media/multipart/{}/abort", {event_id, media});
  if (!path) return;
  // The answer, of any status, and any failure are of no use to the caller.
  (void)send_authorized(post_json_request(url(*path), Json{{"upload_id", std::string(upload_id)}}));
}

}  // namespace fennick::api
