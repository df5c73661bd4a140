// The data commands' only contact with the back-end client: requests go out
// along its authorised road, cover files through the stall-watched transfer of the upload road.
#include "api/api_client.hpp"
#include "data/cover.hpp"
#include "data/service_request.hpp"
#include "lib/command.hpp"
#include "upload/transfer.hpp"

namespace fennick::data {

core::Result<nlohmann::json> send_request(api::ApiClient& client, const ServiceRequest& request) {
  return client.send_json(request);
}

std::expected<lib::AnswerJson, std::string> upload_cover_file(std::string uploadUrl, std::string filePath,
                                                              lib::AppState& state) {
  if (!state.api) return std::unexpected(lib::args::state_not_managed("upload_cover_file"));
  const api::ApiClient& client = *state.api;
  StallSend send = [&client](http::Request request, http::ByteCounter counter, std::uint64_t total) {
    return upload::send_with_stall_watch(client, std::move(request), std::move(counter), total);
  };
  return send_cover_file(send, uploadUrl, filePath);
}

}  // namespace fennick::data
