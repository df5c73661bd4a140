// The single-request upload of one job.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

// The file in one PUT to a presigned URL under the stall watch, then the
// completion; a job whose bytes are stored already goes straight to the completion.
core::Result<Uploaded> upload_single(const Engine& engine, const catalog::ClaimedJob& job, std::string_view kind,
                                     std::uint64_t size);

}  // namespace fennick::upload
