// The job's file: opened, measured, and checked to be the one queued and
// unchanged while it is sent.
#pragma once

#include <cstdint>
#include <memory>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "platform/fs/file.hpp"
#include "upload/engine.hpp"

namespace fennick::upload {

// Transient: the file's size changed while it was sent ("source file changed during upload ...").
core::AppError source_changed(std::uint64_t before, std::uint64_t now);

// The bytes read from `file` since it was opened are one version of the
// job's file: its stamp (size, modification and change time) is unchanged.
// Else a changed length fails for good outside a watch ("{name} changed while
// it was being sent; add it again"), and is transient in a watch, which
// records the new length; a rewrite of the same length is transient: the
// next attempt sends the file as it is then.
core::Result<void> unchanged_since_open(const Engine& engine, const catalog::ClaimedJob& job,
                                        const fs::ReadFile& file);

// After the last byte went out and before the completion: the file is
// unchanged since it was opened, still `size` bytes long under its name, and
// no watch recorded new content for it meanwhile.
core::Result<void> check_sent_source(const Engine& engine, const catalog::ClaimedJob& job, const fs::ReadFile& file,
                                     std::uint64_t size);

// Transient: a watch recorded new content for the file while it was sent.
core::AppError source_rewritten();

// The job's file is no longer the one that was queued: it is not sent.
core::AppError source_replaced(const catalog::ClaimedJob& job);

// The job's file opened for reading without following a link, refused unless
// it is the file that was queued; Io with the system's reason.
core::Result<std::shared_ptr<const fs::ReadFile>> open_source(const catalog::ClaimedJob& job);

// The size of the job's file now, checked as open_source checks it.
core::Result<std::uint64_t> queued_file_size(const catalog::ClaimedJob& job);

}  // namespace fennick::upload
