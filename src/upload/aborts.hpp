// Multipart uploads given up, and the sender of the recorded aborts.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/requests.hpp"
#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "upload/engine.hpp"

namespace fennick::api {
class ApiClient;
}

namespace fennick::upload {

// POST /events/{event}/media/multipart/{media}/abort with {"upload_id"}.
// Succeeds once nothing more can be done: the service answered other than
// a passing fault (any 2xx, or a 4xx but 401 and 429: it knows no such
// upload or refuses it for good), or the ids can never make a request (an
// id that cannot be a path segment sends nothing). Fails when the abort
// should be sent again later: no session, another account's (see
// CallBound::account), a transport failure, 429 or 5xx.
core::Result<void> abort_multipart_upload(api::ApiClient& api, std::string_view event_id, std::string_view upload_id,
                                          std::int64_t media_id, const api::CallBound& bound = {});

// Gives the job's multipart upload up: on record as an abort to send and
// forgotten by the job, then sent once now; one the service did not take
// stays on record for later. `upload` stands in when the row holds none.
void abandon_upload(const Engine& engine, const catalog::ClaimedJob& job, catalog::PendingAbort upload);

// An upload given up before the job recorded it: on record, then sent once now.
void abort_given_up(const Engine& engine, catalog::PendingAbort upload);

// Sends the signed-in account's recorded aborts that are due, on a task of
// its own (one at a time); each the service took is forgotten, the others
// wait and grow their delay.
void start_abort_sender(const Engine& engine);
void send_due_aborts(const Engine& engine);

}  // namespace fennick::upload
