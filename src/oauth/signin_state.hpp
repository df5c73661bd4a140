// What the sign-in commands keep between calls, built once by the setup hook:
// their time constants and the gate between the session poll and sign-out.
#pragma once

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::oauth {

// Google's authorisation endpoint, or the one `setting` (FENNICK_GOOGLE_AUTHORIZE_ENDPOINT)
// names when its host is loopback: a stand-in of the sign-in page on this machine.
// No setting can send a sign-in to another address.
std::string authorize_endpoint_from(const char* setting);

struct SignInTimings {
  // The whole revoke call of sign_out, refresh and resend included.
  std::chrono::milliseconds revoke_timeout{std::chrono::seconds(5)};
  // How long sign_out waits for the content view's site cookies to be gone.
  std::chrono::milliseconds site_data_wait{std::chrono::seconds(2)};
  std::chrono::milliseconds site_data_poll{25};
  // How long sign_out waits for the account's running upload tasks to end.
  std::chrono::milliseconds upload_stop_wait{std::chrono::seconds(5)};
  LoopbackTimings loopback;
  std::string google_endpoint = authorize_endpoint_from(std::getenv("FENNICK_GOOGLE_AUTHORIZE_ENDPOINT"));
};

// The session poll and sign-out run one at a time: a poll in the middle of a
// sign-out could adopt the site's refresh cookie again before the content
// view's data is gone. Sign-out never waits for a poll's refresh, though: it
// cancels the poll's calls to the service and the poll then ends at once.
class SessionGate {
 public:
  // Held by one poll; `cancel` ends its calls when a sign-out comes.
  struct Poll {
    std::unique_lock<std::mutex> held;
    runtime::CancellationToken cancel;
  };
  Poll enter_poll();
  std::unique_lock<std::mutex> enter_sign_out();

 private:
  std::mutex gate_;
  std::mutex polls_mutex_;
  std::optional<runtime::CancellationToken> running_poll_;
  int sign_outs_waiting_ = 0;
};

struct SignInState {
  SignInTimings timings;
  SessionGate gate;
};

}  // namespace fennick::oauth
