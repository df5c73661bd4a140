/*
 * Answers a browser's sign-in request at once with a redirect that carries a code, with no page to
 * fill in. The installed route passes each request to authorize, which checks the redirect address
 * first and the other parameters second, and asks the server's shared SigninState for a code only
 * when both pass. A failed check ends in a 400 page, not a redirect, so nothing is sent to an
 * address that did not match.
 */
#include "standin/google_page.hpp"

#include <regex>
#include <string>

#include "platform/text/encoding.hpp"
#include "standin/events_state.hpp"
#include "standin/signin_routes.hpp"

namespace fennick::standin {
namespace {

Response refused(const std::string& why) {
  Response response = Response::text(400, "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                                           "<title>Sign-in refused</title></head><body><h1>Sign-in refused</h1><p>" +
                                               why + "</p></body></html>");
  response.content_type = "text/html; charset=utf-8";
  return response;
}

// Only the program's loopback listener may receive a code: the page must not
// become a redirect to anywhere a request names.
std::optional<std::string> loopback_target(const std::string& redirect_uri) {
  static const std::regex kLoopback(R"(http://(127\.0\.0\.1|localhost|\[::1\]):[0-9]{1,5}(/[^?#]*)?)");
  std::smatch match;
  if (!std::regex_match(redirect_uri, match, kLoopback)) return std::nullopt;
  return match[2].length() == 0 ? redirect_uri + "/" : redirect_uri;
}

Response authorize(Server& server, const AuthUser& user, const Request& request) {
  auto given = [&](const char* key) { return query_value(request, key).value_or(""); };
  auto target = loopback_target(given("redirect_uri"));
  if (!target) return refused("The redirect address is not a loopback address.");
  if (given("response_type") != "code" || given("code_challenge_method") != "S256" ||
      given("code_challenge").empty() || given("state").empty()) {
    return refused("Only a code request with a PKCE S256 challenge and a state is accepted.");
  }
  // The code is issued for the redirect address as sent, without the slash that target may have
  // gained.
  std::string code = server.state<SigninState>().issue_google_code(given("code_challenge"), given("redirect_uri"), user);
  Response response = Response::empty(302);
  response.headers.emplace_back(
      "Location", *target + "?" + text::encode_query({{"state", given("state")}, {"code", code}, {"scope", "email"}}));
  return response;
}

}  // namespace

void install_google_page(Server& server, AuthUser user) {
  server.route("GET", std::string(kGoogleAuthorizePath), [&server, user = std::move(user)](const Request& request) {
    return authorize(server, user, request);
  });
}

}  // namespace fennick::standin
