// What the sign-in commands share among themselves: the client and the
// session flag of the state, and the one way a sign-in becomes the session.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "api/api_client.hpp"
#include "commands/signin_commands.hpp"

namespace fennick::commands::detail {

// The state's back-end client; the setup hook always makes one.
api::ApiClient& client_of(lib::AppState& state);

// session_ok follows `present`; only a change from off to on wakes the
// upload dispatcher, and only once however many callers race.
void note_session(lib::AppState& state, bool present);

// Stores the tokens of a sign-in and finishes it. A token that yields no
// identity is refused before anything is stored, so a sign-in reported as
// failed leaves the held session, and the credential store, as they were.
SignInResult start_session(lib::AppState& state, std::string access_token, std::optional<std::string> refresh_token);

// The state's sign-in timings and session gate; the setup hook always makes them.
oauth::SignInState& signin_of(lib::AppState& state);

}  // namespace fennick::commands::detail
