// A job whose file a watch is about to record again.
#pragma once

#include "catalog/records.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

// A job whose file was replaced (another file under its name) while that
// file lies in an active watch: the watch records the new file and updates
// the job, so the job waits for it instead of failing.
bool waits_for_watch(const Engine& engine, const catalog::ClaimedJob& job);

}  // namespace fennick::upload
