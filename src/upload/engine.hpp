// The upload road of one claimed job: the single-request upload, the
// multipart upload with its part tasks and completion, the job task that
// records the outcome, and the dispatcher that starts job tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "core/app_error.hpp"
#include "api/requests.hpp"
#include "core/emitter.hpp"
#include "platform/fs/file.hpp"
#include "platform/runtime/sync.hpp"
#include "upload/rules.hpp"

namespace fennick::api {
class ApiClient;
}
namespace fennick::catalog {
class Catalog;
}

namespace fennick::upload {

class UploadManager;

// What every job task shares: the catalog, the back-end client, the manager,
// where events go, and whether a path lies in one of the active folder
// watches (none: in no watch).
struct Engine {
  std::shared_ptr<catalog::Catalog> catalog;
  std::shared_ptr<api::ApiClient> api;
  std::shared_ptr<UploadManager> manager;
  core::EmitterPtr emitter;
  std::function<bool(const std::string& path)> in_watch = {};
  // A job task's own: cancelled when the session it was claimed in ends, so
  // its transfers stop and the job waits for its account.
  runtime::CancellationToken session;
};

// How each request of the job goes: only with its own account's session,
// and cut short when that session ends.
api::CallBound job_call(const Engine& engine, const catalog::ClaimedJob& job);

// The job no longer runs in its own account's session: the session it was
// claimed in ended (sign-out), or the one held now is another account's, or
// there is none. Whatever failed then says nothing about the job, and
// nothing of its upload is given up: it goes on when its account is back.
bool session_left(const Engine& engine, const catalog::ClaimedJob& job);

// A finished upload: the file size, the service's duplicate flag, and the
// bytes this attempt actually sent (0 when it resumed at the completion).
struct Uploaded {
  std::uint64_t bytes = 0;
  bool duplicate = false;
  std::uint64_t sent = 0;
};

// The file in one PUT to a presigned URL under the stall watch, then the
// completion; a job whose bytes are stored already goes straight to the completion.
core::Result<Uploaded> upload_single(const Engine& engine, const catalog::ClaimedJob& job, std::string_view kind,
                                     std::uint64_t size);

// Done, or nullopt for "the service has no multipart routes: use upload_single".
using MultipartOutcome = std::optional<Uploaded>;

// The file in parts, at most part_concurrency at a time, each read from the
// file as it is sent; the parts are saved before the completion so a later
// attempt resumes there.
core::Result<MultipartOutcome> upload_multipart(const Engine& engine, const catalog::ClaimedJob& job,
                                                std::string_view kind, std::uint64_t size);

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

// Runs one claimed job to its next state and gives the slot back at the end.
void run_upload_job(Engine engine, catalog::ClaimedJob job, runtime::Permit slot);

// Starts the one dispatcher (later calls do nothing). It ends when the manager stops.
void start_upload_workers(Engine engine);

// The dispatcher's loop, on the calling thread, until the manager stops.
void upload_worker_loop(Engine engine);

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

// Transient: a watch recorded new content for the file while it was sent.
core::AppError source_rewritten();

// The job's file is no longer the one that was queued: it is not sent.
core::AppError source_replaced(const catalog::ClaimedJob& job);

// A job whose file was replaced (another file under its name) while that
// file lies in an active watch: the watch records the new file and updates
// the job, so the job waits for it instead of failing.
bool waits_for_watch(const Engine& engine, const catalog::ClaimedJob& job);

// The job's file opened for reading without following a link, refused unless
// it is the file that was queued; Io with the system's reason.
core::Result<std::shared_ptr<const fs::ReadFile>> open_source(const catalog::ClaimedJob& job);

// The size of the job's file now, checked as open_source checks it.
core::Result<std::uint64_t> queued_file_size(const catalog::ClaimedJob& job);

// The size of the file now, not following a link, or Io.
core::Result<std::uint64_t> current_file_size(const std::string& path);

}  // namespace fennick::upload
