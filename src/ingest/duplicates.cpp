/*
 * Sends names and sizes to the service and returns the ones it flags. check_duplicates builds the
 * request, checks transport, status and body in that order, and leaves the filtering to
 * duplicates_of.
 */
#include "ingest/duplicates.hpp"

#include "api/api_client.hpp"
#include "api/requests.hpp"
#include "api/responses.hpp"
#include "ingest/record_args.hpp"

namespace fennick::ingest {

std::expected<DupCheckFile, std::string> read_dup_check_file(const core::json::Value& value) {
  return read_record_or_tuple<DupCheckFile>(value, "struct DupCheckFile");
}

std::vector<DupCheckFile> duplicates_of(const DupCheckEnvelope& answer) {
  std::vector<DupCheckFile> out;
  for (const auto& result : answer.results) {
    // Entries come from the answer, not from the files sent, and are neither matched against them
    // nor merged when repeated.
    if (result.duplicate) out.push_back({result.filename, result.size});
  }
  return out;
}

core::Result<std::vector<DupCheckFile>> check_duplicates(api::ApiClient& client, std::string_view event_id,
                                                         const std::vector<DupCheckFile>& files) {
  auto path = api::api_path("/events/{}/media/check-duplicates", {event_id});
  if (!path) return core::fail(std::move(path.error()));
  auto list = nlohmann::json::array();
  // Pairs that start with a string make the JSON library build an object here, not a nested array.
  // An empty file list still sends a request, with "files" as [].
  for (const auto& file : files) list.push_back({{"filename", file.filename}, {"size", file.size}});
  auto response = client.send_authorized(api::post_json_request(client.url(*path), {{"files", std::move(list)}}));
  if (!response) return core::fail(std::move(response.error()));
  if (!response->is_success()) return core::fail(api::backend_error(*response));
  auto answer = api::decode_body<DupCheckEnvelope>(*response);
  if (!answer) return core::fail(std::move(answer.error()));
  return duplicates_of(*answer);
}

}  // namespace fennick::ingest
