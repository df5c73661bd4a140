// The generic JSON call that most service-side commands are made of.
#include "api/api_client.hpp"
#include "api/responses.hpp"

namespace fennick::api {
namespace {

// The query travels only with GET and POST, and the acting value only with GET, POST and DELETE;
// set on another method, they have no effect.
RequestBuilder builder_for(std::string url, const ServiceRequest& request) {
  switch (request.method) {
    case Method::Get: return get_query_request(std::move(url), request.query, request.acting);
    case Method::Post: return post_query_json_request(std::move(url), request.query, request.acting, request.body);
    case Method::Delete: return delete_acting_request(std::move(url), request.acting);
    // A request without a body sends JSON null here and for PUT, whereas POST passes the absent
    // body on as it is.
    case Method::Patch: return patch_json_request(std::move(url), request.body.value_or(nullptr));
    case Method::Put: return put_json_request(std::move(url), request.body.value_or(nullptr));
  }
  return get_request(std::move(url));
}

// A refusal can arrive as the Forbidden kind or as a Backend error with 403 or 404, so both forms
// are tested.
bool is_refusal(const core::AppError& error) {
  return error.is(core::AppError::Kind::Forbidden) ||
         (error.is(core::AppError::Kind::Backend) && (error.status() == 403 || error.status() == 404));
}

}  // namespace

core::Result<Json> ApiClient::send_json(const ServiceRequest& request) {
  auto answer = send_authorized(builder_for(url(request.path), request));
  if (!answer) return core::fail(std::move(answer.error()));
  // Has to run before read_json_response, which consumes the answer.
  if (request.answer == AnswerMode::RetryAfter && !answer->is_success()) {
    return core::fail(backend_error_with_retry_after(std::move(*answer)));
  }
  auto json = read_json_response(std::move(*answer));
  // With this mode a 404 becomes {"items": []}, while a 500 or a decoding failure stays an error.
  if (!json && request.answer == AnswerMode::EmptyItemsWhenRefused && is_refusal(json.error())) {
    return Json{{"items", Json::array()}};
  }
  return json;
}

}  // namespace fennick::api
