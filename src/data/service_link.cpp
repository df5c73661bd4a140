// The data commands' only contact with the back-end client: requests go out
// along its authorised road, cover files through its stall-watched send.
#include "api/api_client.hpp"
#include "api/responses.hpp"
#include "data/cover.hpp"
#include "data/service_request.hpp"
#include "lib/command.hpp"

namespace fennick::data {
namespace {

api::RequestBuilder builder_for(const api::ApiClient& client, const ServiceRequest& request) {
  std::string url = client.url(request.path);
  // Only GET and POST carry query pairs of their own; the others keep a
  // query written into the path as it stands.
  switch (request.method) {
    case Method::Get: return api::get_query_request(std::move(url), request.query, request.acting);
    case Method::Post:
      return api::post_query_json_request(std::move(url), request.query, request.acting, request.body);
    case Method::Delete: return api::delete_acting_request(std::move(url), request.acting);
    case Method::Patch: return api::patch_json_request(std::move(url), request.body.value_or(nullptr));
    case Method::Put: return api::put_json_request(std::move(url), request.body.value_or(nullptr));
  }
  return api::get_request(std::move(url));
}

bool is_refusal(const core::AppError& error) {
  return error.is(core::AppError::Kind::Forbidden) ||
         (error.is(core::AppError::Kind::Backend) && (error.status() == 403 || error.status() == 404));
}

}  // namespace

core::Result<nlohmann::json> send_request(api::ApiClient& client, const ServiceRequest& request) {
  auto answer = client.send_authorized(builder_for(client, request));
  if (!answer) return core::fail(std::move(answer.error()));
  if (request.answer == AnswerMode::RetryAfter && !answer->is_success()) {
    return core::fail(api::backend_error_with_retry_after(std::move(*answer)));
  }
  auto json = api::read_json_response(std::move(*answer));
  if (!json && request.answer == AnswerMode::EmptyItemsWhenRefused && is_refusal(json.error())) {
    return nlohmann::json{{"items", nlohmann::json::array()}};
  }
  return json;
}

std::expected<lib::AnswerJson, std::string> upload_cover_file(std::string uploadUrl, std::string filePath,
                                                              lib::AppState& state) {
  if (!state.api) return std::unexpected(lib::args::state_not_managed("upload_cover_file"));
  const api::ApiClient& client = *state.api;
  StallSend send = [&client](http::Request request, http::ByteCounter counter, std::uint64_t total) {
    return client.send_with_stall_watch(std::move(request), std::move(counter), total);
  };
  return send_cover_file(send, uploadUrl, filePath);
}

}  // namespace fennick::data
