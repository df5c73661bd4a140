/*
 * Ties a claimed job's requests and failure handling to its session and account.
 */
#include "upload/engine.hpp"

#include "api/api_client.hpp"

namespace fennick::upload {

api::CallBound job_call(const Engine& engine, const catalog::ClaimedJob& job) {
  return api::CallBound{.cancel = engine.session, .account = job.account_id};
}

// A job without an account id counts as left only on cancellation.
bool session_left(const Engine& engine, const catalog::ClaimedJob& job) {
  if (engine.session.is_cancelled()) return true;
  return job.account_id && engine.api->session_user_id() != job.account_id;
}

}  // namespace fennick::upload
