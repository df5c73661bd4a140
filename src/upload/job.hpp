// The task that runs one claimed job and records its outcome.
#pragma once

#include "catalog/records.hpp"
#include "platform/runtime/sync.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

// Runs one claimed job to its next state and gives the slot back at the end.
void run_upload_job(Engine engine, catalog::ClaimedJob job, runtime::Permit slot);

}  // namespace fennick::upload
