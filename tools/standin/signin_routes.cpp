/*
 * Answers password, phone-code and Google sign-in from in-memory maps, and issues a token pair
 * when one succeeds. A POST handler pulls its required text members out of the JSON body, then
 * checks and changes the maps under mutex_; those that open a session call session_for once the
 * lock is gone. Codes take two steps: a request marks the phone or e-mail as asked, and the later
 * call accepts kTestCode only while that mark stands. The two GET routes resolve the caller
 * through AuthState and read a stored JSON record by user id.
 */
#include "standin/signin_routes.hpp"

#include <array>
#include <expected>

#include <openssl/evp.h>

#include "platform/text/encoding.hpp"

namespace fennick::standin {
namespace {

using nlohmann::json;

// The body's text members of these names, in order, or the 422 answer that
// names them all ("a, b and c is required") when one is missing.
template <std::size_t N>
std::expected<std::array<std::string, N>, Response> text_members(const json& body, const char* const (&keys)[N]) {
  // The search stops at the first member that is absent or not text, and a body that is not an
  // object never enters the loop. An empty string counts as present.
  std::array<std::string, N> values;
  bool complete = body.is_object();
  for (std::size_t i = 0; complete && i < N; ++i) {
    const char* key = keys[i];
    auto it = body.find(key);
    complete = it != body.end() && it->is_string();
    if (complete) values[i] = it->get<std::string>();
  }
  if (complete) return values;
  std::string names = keys[0];
  // With three keys, i = 1 adds a comma and i = 2, the last, adds the word "and". A single key
  // skips the loop and stands alone.
  for (std::size_t i = 1; i < N; ++i) names += std::string(i + 1 == N ? " and " : ", ") + keys[i];
  return std::unexpected(Response::json(422, {{"detail", names + " is required"}}));
}

Response session_for(Server& server, const AuthUser& user) {
  auto& auth = server.state<AuthState>();
  return Response::json(200, {{"access_token", auth.issue_access(user)},
                              {"refresh_token", auth.issue_refresh(user)},
                              {"token_type", "bearer"}});
}

// RFC 7636 S256, computed here on its own rather than with the program's helper.
std::string s256(const std::string& verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  // SHA-256 fills 32 bytes of the larger buffer, so only length bytes are encoded; including the
  // zero tail would give a different challenge.
  return text::base64_encode(std::string(reinterpret_cast<const char*>(digest.data()), length),
                             text::Base64Alphabet::UrlSafe);
}

}  // namespace

void SigninState::add_account(std::string email, std::string password, AuthUser user, bool two_factor) {
  std::lock_guard lock(mutex_);
  accounts_[std::move(email)] = Account{std::move(password), std::move(user), two_factor};
}

void SigninState::set_account_record(const std::string& user_id, json record) {
  std::lock_guard lock(mutex_);
  records_[user_id] = std::move(record);
}

void SigninState::set_profile(const std::string& user_id, json profile) {
  std::lock_guard lock(mutex_);
  profiles_[user_id] = std::move(profile);
}

// The serial keeps codes distinct and is shared with the user ids made by signup and verify_otp:
// code 4/google-code-1 can be followed by user u2.
std::string SigninState::issue_google_code(std::string code_challenge, std::string redirect_uri, AuthUser user) {
  std::lock_guard lock(mutex_);
  std::string code = "4/google-code-" + std::to_string(++serial_);
  google_codes_[code] = GoogleGrant{std::move(code_challenge), std::move(redirect_uri), std::move(user)};
  return code;
}

void SigninState::set_google_configured(bool configured) {
  std::lock_guard lock(mutex_);
  google_configured_ = configured;
}

Response SigninState::login(Server& server, const json& body) {
  auto given = text_members(body, {"email", "password"});
  if (!given) return given.error();
  const auto& [email, password] = *given;
  // The account is copied out under the lock so that the answer and the tokens are made after
  // mutex_ is released. An unknown e-mail and a wrong password both leave it empty and get the
  // same 401.
  std::optional<Account> account;
  {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(email);
    if (it != accounts_.end() && it->second.password == password) account = it->second;
  }
  if (!account) return Response::json(401, {{"detail", "Invalid email or password"}});
  if (account->two_factor) return Response::json(200, {{"requires_2fa", true}});
  return session_for(server, account->user);
}

Response SigninState::signup(Server& server, const json& body) {
  auto given = text_members(body, {"email", "password"});
  if (!given) return given.error();
  const auto& [email, password] = *given;
  AuthUser user;
  {
    // The check for an existing e-mail, the new id and both inserts share one lock, so two signups
    // for the same address cannot both succeed.
    std::lock_guard lock(mutex_);
    if (accounts_.contains(email)) return Response::json(409, {{"detail", "An account with this email exists"}});
    user = AuthUser{"u" + std::to_string(++serial_), "attendee"};
    accounts_[email] = Account{password, user, false};
    records_[user.id] = {{"email", email}, {"full_name", body.value("full_name", json(nullptr))}, {"role", user.role}};
  }
  return session_for(server, user);
}

Response SigninState::request_otp(const json& body) {
  auto given = text_members(body, {"phone"});
  if (!given) return given.error();
  std::lock_guard lock(mutex_);
  phones_asked_.insert((*given)[0]);
  return Response::json(200, {{"expires_in", 300}, {"resend_available_in", 30}});
}

Response SigninState::verify_otp(Server& server, const json& body) {
  auto given = text_members(body, {"phone", "otp"});
  if (!given) return given.error();
  const auto& [phone, otp] = *given;
  AuthUser user;
  {
    std::lock_guard lock(mutex_);
    if (!phones_asked_.contains(phone) || otp != kTestCode) {
      return Response::json(400, {{"detail", "Invalid or expired code"}});
    }
    // The mark is used up only by a correct code, so a wrong one can be followed by another try,
    // while a second call after success needs a new request-otp.
    phones_asked_.erase(phone);
    // try_emplace keeps the user of a phone that signed in before, so the same number gets the
    // same id again; a serial is drawn only for a new one.
    auto [it, added] = phone_users_.try_emplace(phone);
    if (added) it->second = AuthUser{"p" + std::to_string(++serial_), "attendee"};
    user = it->second;
  }
  return session_for(server, user);
}

Response SigninState::request_password_reset(const json& body) {
  auto given = text_members(body, {"email"});
  if (!given) return given.error();
  const std::string& email = (*given)[0];
  std::lock_guard lock(mutex_);
  // The same answer whether or not the account exists.
  if (accounts_.contains(email)) resets_asked_.insert(email);
  return Response::json(200, {{"expires_in", 600}, {"resend_available_in", 60}});
}

Response SigninState::reset_password(const json& body) {
  auto given = text_members(body, {"email", "otp", "password"});
  if (!given) return given.error();
  const auto& [email, otp, password] = *given;
  std::lock_guard lock(mutex_);
  if (!resets_asked_.contains(email) || otp != kTestCode) {
    return Response::json(400, {{"detail", "Invalid or expired code"}});
  }
  resets_asked_.erase(email);
  // Only e-mails with an account are marked in request_password_reset and nothing here removes
  // accounts, so the index finds an existing entry and leaves its user and two_factor alone.
  accounts_[email].password = password;
  return Response::json(200, {{"detail", "Password updated"}});
}

Response SigninState::google_exchange(Server& server, const json& body) {
  auto given = text_members(body, {"code", "code_verifier", "redirect_uri"});
  std::optional<GoogleGrant> grant;
  {
    std::lock_guard lock(mutex_);
    // The configuration check comes before the answer for missing members, so a switched-off
    // exchange gives 503 even when the body lacks some of them.
    if (!google_configured_) return Response::json(503, {{"detail", "Google sign-in is not configured"}});
    if (!given) return given.error();
    auto it = google_codes_.find((*given)[0]);
    if (it != google_codes_.end()) {
      grant = it->second;
      google_codes_.erase(it);  // a code is good for one exchange
    }
  }
  const std::string& verifier = (*given)[1];
  const std::string& redirect = (*given)[2];
  // The grant was erased before these checks, so a wrong verifier or redirect URI also uses the
  // code up, and a retry with the right ones gets invalid_grant.
  if (!grant || grant->redirect_uri != redirect || grant->challenge != s256(verifier)) {
    return Response::json(400, {{"detail", "invalid_grant"}});
  }
  return session_for(server, grant->user);
}

Response SigninState::account_of(const AuthUser& user) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(user.id);
  if (it == records_.end()) return Response::json(404, {{"detail", "Not found"}});
  return Response::json(200, it->second);
}

Response SigninState::profile_of(const AuthUser& user) const {
  std::lock_guard lock(mutex_);
  auto it = profiles_.find(user.id);
  if (it == profiles_.end()) return Response::json(404, {{"detail", "Not a photographer"}});
  return Response::json(200, it->second);
}

void install_signin_routes(Server& server) {
  using Anonymous = Response (SigninState::*)(Server&, const json&);
  using Plain = Response (SigninState::*)(const json&);
  auto with_server = [&server](std::string path, Anonymous answer) {
    // answer is captured by value because it is a parameter of the outer lambda and gone once the
    // route is installed; server is held by reference and must outlive its routes.
    server.route("POST", std::move(path), [&server, answer](const Request& request) {
      return (server.state<SigninState>().*answer)(server, request.json());
    });
  };
  auto plain = [&server](std::string path, Plain answer) {
    server.route("POST", std::move(path), [&server, answer](const Request& request) {
      return (server.state<SigninState>().*answer)(request.json());
    });
  };
  with_server("/auth/attendee/login", &SigninState::login);
  with_server("/auth/attendee/signup", &SigninState::signup);
  plain("/auth/attendee/request-otp", &SigninState::request_otp);
  with_server("/auth/attendee/verify-otp", &SigninState::verify_otp);
  plain("/auth/attendee/request-password-reset", &SigninState::request_password_reset);
  plain("/auth/attendee/reset-password", &SigninState::reset_password);
  with_server("/auth/attendee/google-desktop", &SigninState::google_exchange);

  using Read = Response (SigninState::*)(const AuthUser&) const;
  auto signed_in = [&server](std::string path, Read answer) {
    server.route("GET", std::move(path), [&server, answer](const Request& request) {
      auto user = server.state<AuthState>().user_of(request);
      if (!user) return Response::json(401, {{"detail", "not authenticated"}});
      return (server.state<SigninState>().*answer)(*user);
    });
  };
  signed_in("/auth/me", &SigninState::account_of);
  signed_in("/photographers/me", &SigninState::profile_of);
}

}  // namespace fennick::standin
