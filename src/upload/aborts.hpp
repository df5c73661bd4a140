// Multipart uploads given up, and the sender of the recorded aborts.
#pragma once

#include "catalog/records.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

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
