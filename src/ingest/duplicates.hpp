// The duplicate check: asks the service which local files (known by name and
// size) one event already holds. Keeps no state.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "core/app_error.hpp"
#include "core/strict_json.hpp"

namespace fennick::api {
class ApiClient;
}

namespace fennick::ingest {

using api::DupCheckEnvelope;
using api::DupCheckFile;
using api::DupCheckResult;

// One argument element: an object with both keys (others ignored) or an
// array of exactly [filename, size]; the size a whole number within 64 bits.
std::expected<DupCheckFile, std::string> read_dup_check_file(const core::json::Value& value);

// The entries the answer marks as duplicates, in its order, as it names them.
std::vector<DupCheckFile> duplicates_of(const DupCheckEnvelope& answer);

// POST /events/{eventId}/media/check-duplicates with {"files": [...]} through
// the authorised send. The event id is one encoded path segment (empty, "."
// and ".." are refused before any request). A non-2xx answer is Backend with
// its body; a 2xx answer that does not read as the envelope is Http.
core::Result<std::vector<DupCheckFile>> check_duplicates(api::ApiClient& client, std::string_view event_id,
                                                         const std::vector<DupCheckFile>& files);

}  // namespace fennick::ingest

