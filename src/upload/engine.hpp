// What the upload road of one claimed job shares: the engine every job task
// runs with, how its requests go, and what a finished upload reports. The
// road's steps declare themselves beside their files (single, multipart,
// part, job, dispatcher, source, aborts).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/requests.hpp"
#include "catalog/records.hpp"
#include "core/emitter.hpp"
#include "platform/runtime/sync.hpp"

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

}  // namespace fennick::upload
