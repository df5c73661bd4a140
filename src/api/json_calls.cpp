// The generic JSON calls that most service-side commands are made of.
#include "api/api_client.hpp"
#include "api/responses.hpp"

namespace fennick::api {
namespace {

core::Result<Json> answer_of(core::Result<http::Response> sent) {
  if (!sent) return core::fail(std::move(sent.error()));
  return read_json_response(std::move(*sent));
}

}  // namespace

core::Result<Json> ApiClient::get_json(std::string_view path, QueryPairs query, std::optional<std::string> acting) {
  return answer_of(send_authorized(get_query_request(url(path), std::move(query), std::move(acting))));
}

core::Result<Json> ApiClient::post_json(std::string_view path, QueryPairs query, std::optional<Json> body,
                                  std::optional<std::string> acting) {
  return answer_of(send_authorized(
      post_query_json_request(url(path), std::move(query), std::move(acting), std::move(body))));
}

core::Result<Json> ApiClient::patch_json(std::string_view path, Json body) {
  return answer_of(send_authorized(patch_json_request(url(path), std::move(body))));
}

core::Result<Json> ApiClient::put_json(std::string_view path, Json body) {
  return answer_of(send_authorized(put_json_request(url(path), std::move(body))));
}

core::Result<Json> ApiClient::delete_json(std::string_view path, std::optional<std::string> acting) {
  return answer_of(send_authorized(delete_acting_request(url(path), std::move(acting))));
}

}  // namespace fennick::api
