// A watched file replaced before its job started: tethering tools write a new
// photo beside the old name and rename it over, so the file at the job's path
// is another one until the watch has settled and recorded it. Such a job waits
// for that record; outside a watch nobody will record it, and it fails.
#include "upload/watched_source.hpp"

#include "platform/fs/file.hpp"

namespace fennick::upload {

bool waits_for_watch(const Engine& engine, const catalog::ClaimedJob& job) {
  if (!job.file_dev || !job.file_ino || !engine.in_watch || !engine.in_watch(job.path)) return false;
  auto now = fs::identify(job.path);
  if (!now) return false;
  return now->device != static_cast<std::uint64_t>(*job.file_dev) ||
         now->inode != static_cast<std::uint64_t>(*job.file_ino);
}

}  // namespace fennick::upload
