// The multipart upload of one job.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

// Done, or nullopt for "the service has no multipart routes: use upload_single".
using MultipartOutcome = std::optional<Uploaded>;

// The file in parts, at most part_concurrency at a time, each read from the
// file as it is sent; the parts are saved before the completion so a later
// attempt resumes there.
core::Result<MultipartOutcome> upload_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                                std::string_view kind, std::uint64_t size);

}  // namespace fennick::upload
