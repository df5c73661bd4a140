/*
 * Serves a small HTML site for signing in, seeing the account and opening an event's join link.
 * The login form is passed to SigninState::login, whose JSON tokens become two cookies; a later
 * account page turns the session cookie back into a bearer header for AuthState to check. Form
 * posts end in a 303 redirect, while the GET pages are built by page(), which inserts its
 * arguments as they are, so callers escape text that comes from data.
 */
#include "standin/site_pages.hpp"

#include <optional>
#include <string>

#include "standin/auth_routes.hpp"
#include "standin/events_state.hpp"
#include "standin/signin_routes.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::standin {
namespace {

const std::string kPrefix(kSitePrefix);
constexpr std::string_view kSessionCookie = "fennick.session";
constexpr std::string_view kRefreshCookie = "fennick.refresh";

// Works in one pass, so the ampersands it adds are not escaped again: R&D becomes R&amp;D. Single
// quotes stay as they are, so attribute values built with it need double quotes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

Response page(const std::string& title, const std::string& body) {
  Response response = Response::text(200,
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
      " · Fennick</title><style>body{font:15px system-ui,sans-serif;max-width:22rem;margin:3rem auto;"
      "color:#1d2a24}label{display:block;margin:.8rem 0 .2rem}input{width:100%;padding:.45rem;"
      "box-sizing:border-box}button{margin-top:1rem;padding:.5rem 1.2rem}.err{color:#a12}</style>"
      "</head><body><h1>" + title + "</h1>" + body + "</body></html>");
  // Response::text supplies the status and body; the type is replaced so that a browser renders
  // the page as HTML.
  response.content_type = "text/html; charset=utf-8";
  return response;
}

// 303 makes the browser follow a form post with a GET. The target is given without the site
// prefix, so /account becomes /site/account.
Response redirect(const std::string& to, Headers cookies = {}) {
  Response response = Response::empty(303);
  response.headers = std::move(cookies);
  response.headers.emplace_back("Location", kPrefix + to);
  return response;
}

std::string set_cookie(std::string_view name, const std::string& value, bool clear = false) {
  // Clearing works by sending the same name and path again with Max-Age=0, which makes the browser
  // drop the cookie; with another path the old one would stay.
  return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Lax" + (clear ? "; Max-Age=0" : "");
}

std::optional<std::string> cookie_of(const Request& request, std::string_view name) {
  auto header = request.header("Cookie");
  if (!header) return std::nullopt;
  std::string_view rest = *header;
  // For "a=1; fennick.session=xyz" the first round takes a=1, and the second strips the leading
  // space and returns xyz. The first match wins.
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The equals sign must follow the name directly, so a longer name with the same beginning does
    // not match; the size test keeps that index in range.
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// The user whose session cookie the request carries, checked as the API
// checks a bearer token.
std::optional<AuthUser> site_user(Server& server, const Request& request) {
  auto token = cookie_of(request, kSessionCookie);
  if (!token) return std::nullopt;
  Request bearer;
  bearer.headers.emplace_back("Authorization", "Bearer " + *token);
  return server.state<AuthState>().user_of(bearer);
}

Response login_page(const Request& request) {
  std::string error = request.query.find("error") != std::string::npos
                          ? "<p class=\"err\">That e-mail and password do not match an account.</p>"
                          : "";
  return page("Sign in", error + "<form method=\"post\" action=\"" + kPrefix + "/login\">"
                         "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" autofocus>"
                         "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" type=\"password\">"
                         "<button type=\"submit\">Sign in</button></form>");
}

// Checks the form against the service's own e-mail sign-in, so the site and
// the API know the same accounts, and hands the session over as cookies.
Response login(Server& server, const Request& request) {
  nlohmann::json credentials = nlohmann::json::object();
  for (const auto& [key, value] : text::decode_query(request.body)) {
    if (key == "email" || key == "password") credentials[key] = value;
  }
  Response answer = server.state<SigninState>().login(server, credentials);
  // Parsing without exceptions gives a discarded value on bad JSON, which fails is_object. A
  // two-factor account answers 200 without access_token, so it too returns to the form with the
  // error.
  auto session = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.status != 200 || !session.is_object() || !session.contains("access_token")) {
    return redirect("/login?error=1");
  }
  Headers cookies = {{"Set-Cookie", set_cookie(kSessionCookie, session["access_token"].get<std::string>())}};
  if (session.contains("refresh_token")) {
    cookies.emplace_back("Set-Cookie", set_cookie(kRefreshCookie, session["refresh_token"].get<std::string>()));
  }
  return redirect("/account", std::move(cookies));
}

Response account_page(Server& server, const Request& request) {
  auto user = site_user(server, request);
  if (!user) return page("Account", "<p>You are not signed in.</p><p><a href=\"" + kPrefix + "/login\">Sign in</a></p>");
  return page("Account", "<p>Signed in as user " + escape_html(user->id) + " (" + escape_html(user->role) +
                             ").</p><form method=\"post\" action=\"" + kPrefix +
                             "/logout\"><button type=\"submit\">Sign out</button></form>");
}

// What a guest's join link opens: the event's name and its code, which the
// guests' app takes; an event that is gone says so.
Response join_page(Server& server, const Request& request) {
  auto& state = server.state<EventsState>();
  // Held until the page is built, because info refers into the shared event map.
  std::lock_guard lock(state.mutex);
  auto it = state.events.find(request.params.at(0));
  if (it == state.events.end()) {
    Response gone = page("Event not found", "<p>This event is no longer available. Ask the photographer for a new link.</p>");
    // page() answers 200, so the status is changed afterwards.
    gone.status = 404;
    return gone;
  }
  const auto& info = it->second.info;
  // A code in the link takes precedence over the event's own join_code; with neither, the page
  // shows an empty code.
  std::string code = query_value(request, "code").value_or(info.value("join_code", ""));
  return page("Join " + escape_html(info.value("name", "the event")),
              "<p>You're invited to this event's gallery.</p><p>Join code: <strong>" + escape_html(code) +
                  "</strong></p><p>Open this link on your phone, or enter the code in the guests' app.</p>");
}

}  // namespace

void install_site_pages(Server& server) {
  server.route("GET", kPrefix + "/events/([^/]+)", [&server](const Request& request) { return join_page(server, request); });
  server.route("GET", kPrefix + "/login", login_page);
  server.route("POST", kPrefix + "/login", [&server](const Request& request) { return login(server, request); });
  server.route("GET", kPrefix + "/account",
               [&server](const Request& request) { return account_page(server, request); });
  // Logout changes no server state; it expires both cookies, and two Set-Cookie entries are needed
  // because one header carries one cookie.
  server.route("POST", kPrefix + "/logout", [](const Request&) {
    return redirect("/login", {{"Set-Cookie", set_cookie(kSessionCookie, "", true)},
                               {"Set-Cookie", set_cookie(kRefreshCookie, "", true)}});
  });
}

}  // namespace fennick::standin
