// One part of a multipart upload, and the completion of them all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "platform/fs/file.hpp"
#include "platform/runtime/sync.hpp"
#include "upload/engine.hpp"
#include "upload/rules.hpp"

namespace fennick::upload {

// One part: its presigned URL, then the PUT of its window of the file.
struct PartTask {
  std::string event_id;
  std::string upload_id;
  std::int64_t media_id = 0;
  PartRange range;
  std::optional<std::string> account_id;  // the job's: whose session alone may ask for the part's URL
};
core::Result<CompletedPart> upload_part(const Engine& engine, const PartTask& task,
                                        std::shared_ptr<const fs::ReadFile> file,
                                        const runtime::CancellationToken& cancel);

// Tells the service the parts are all there. A retryable failure keeps the
// saved parts for the next attempt; any other gives the upload up.
core::Result<Uploaded> complete_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                          std::string_view upload_id, const std::vector<CompletedPart>& parts,
                                          std::int64_t media_id, std::uint64_t size);

}  // namespace fennick::upload
