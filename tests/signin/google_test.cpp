// Google sign-in end to end: the desktop's opener is played by a fake browser
// that reads the authorisation URL, lets "Google" issue a code for its
// challenge at the stand-in, and follows the redirect to the loopback port.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "oauth/google_client_id.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/text/encoding.hpp"
#include "signin_fixture.hpp"
#include "support/recording_emitter.hpp"

namespace fennick::signin_test {
namespace {

using namespace std::chrono_literals;
using standin::AuthUser;
using standin::Response;

bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

class GoogleTest : public SigninTest {
 public:
  enum class Browser { SignsIn, WrongState, UserCancels, NeverReturns, WrongThenRight };

  void SetUp() override {
    SigninTest::SetUp();
    // Real time by default: ten seconds for the whole wait. Tests that need the deadline to pass
    // shorten it or put it on a manual clock before they call the command.
    state->signin->timings.loopback = oauth::LoopbackTimings{10s, 1s};
    // Has to return without waiting for the browser: the redirect is answered by the sign-in that
    // called this, so playing the browser here would block both.
    app->on_open = [this](const std::string& url) -> std::expected<void, std::string> {
      auto query = url.substr(url.find('?') + 1);
      params = text::decode_query(query);
      std::string redirect = value("redirect_uri");
      port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
      browser_thread = std::thread([this] { play_browser(); });
      return {};
    };
  }
  void TearDown() override {
    if (browser_thread.joinable()) browser_thread.join();
    SigninTest::TearDown();
  }

  // Gives the first pair with this key, or an empty string when there is none. The pairs stay a
  // list, not a map, because a test checks their order.
  std::string value(const std::string& key) const {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return {};
  }

  std::string visit(const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Get(target);
    // A failed request still yields an entry in pages, so counts and positions there match the
    // visits made.
    return answer ? answer->body : std::string("(no answer)");
  }

  void play_browser() {
    const std::string state_value = value("state");
    // A lambda, so that a code is issued just in the scenarios that send one. The code is tied to
    // the challenge and redirect address of this sign-in, and it is form-encoded because it
    // contains a slash ("4/google-code-...").
    auto code = [&] {
      return text::form_encode(signin().issue_google_code(value("code_challenge"), value("redirect_uri"), user));
    };
    switch (browser) {
      case Browser::SignsIn:
        pages.push_back(visit("/?state=" + state_value + "&code=" + code() + "&scope=email"));
        break;
      case Browser::WrongState:
        // The code is a real one, so the forged state is the sole reason to refuse this redirect.
        pages.push_back(visit("/?state=forged&code=" + code()));
        // Comes after visit has returned, so the refusal is answered before time moves. Without a
        // manual clock, the real deadline ends the wait.
        if (loopback_clock) pass_loopback_deadline();
        break;
      case Browser::UserCancels:
        pages.push_back(visit("/?error=access_denied&state=" + state_value));
        break;
      case Browser::NeverReturns:
        break;
      case Browser::WrongThenRight:
        // This code was never issued: had the sign-in taken it, the exchange would fail. The icon
        // request after it carries no callback at all, and the wait has to outlast both.
        pages.push_back(visit("/?state=forged&code=stolen"));
        pages.push_back(visit("/favicon.ico"));
        pages.push_back(visit("/?state=" + state_value + "&code=" + code()));
        break;
    }
  }

  // Puts the loopback deadline on a clock that only the browser moves.
  void drive_loopback_clock() {
    // Call this before the command starts, as the wait gets its clock from these timings. A set
    // pointer also tells play_browser to move the time itself.
    loopback_clock = std::make_shared<runtime::ManualSteadyClock>();
    state->signin->timings.loopback.clock = loopback_clock;
  }
  // Once the wait is in place: however slowly the machine ran, the redirect
  // was answered before the deadline.
  void pass_loopback_deadline() {
    // The twenty seconds are real time, a bound on a test that would otherwise hang if the wait
    // never began.
    EXPECT_TRUE(loopback_clock->await_waiting(1, 20s));
    // Moves by the whole deadline as the case set it, 300 ms for WrongState, so one step is enough
    // to end the wait.
    loopback_clock->advance(state->signin->timings.loopback.deadline);
  }

  Browser browser = Browser::SignsIn;
  std::shared_ptr<runtime::ManualSteadyClock> loopback_clock;
  // The role has a capital here and comes back from the command as "photographer", which shows
  // that it is lower-cased on the way.
  AuthUser user{"42", "Photographer"};
  text::QueryPairs params;
  int port = 0;
  std::thread browser_thread;
  // Filled by the browser thread without a lock; read it after joining that thread.
  std::vector<std::string> pages;
};

TEST_F(GoogleTest, SignsInThroughTheSystemBrowser) {
  auto answer = call("google_login");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"role":"photographer","user_id":"42"})");
  // The command can answer before the browser has stored its page, so params and pages are checked
  // after the join.
  browser_thread.join();

  std::vector<std::string> keys;
  for (const auto& [key, v] : params) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                            "code_challenge_method", "state", "access_type", "prompt"}));
  ASSERT_EQ(app->opened.size(), 1u);
  const std::string& url = app->opened[0];
  EXPECT_TRUE(url.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id=")) << url;
  EXPECT_EQ(value("client_id"), oauth::google_desktop_client_id());
  // The closing "&" pins the end of the address: no path follows the port, and a longer number
  // starting with the same digits would not match.
  EXPECT_NE(url.find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "&"), std::string::npos);
  EXPECT_NE(url.find("&response_type=code&scope=openid+email+profile&"), std::string::npos);
  // A SHA-256 digest has 32 bytes, or 256 bits; at six bits a character, unpadded, that takes 43
  // characters.
  EXPECT_EQ(value("code_challenge").size(), 43u);
  EXPECT_EQ(value("code_challenge_method"), "S256");
  EXPECT_EQ(value("state").size(), 22u);
  EXPECT_TRUE(url.ends_with("&access_type=offline&prompt=select_account")) << url;

  // One exchange, which the stand-in accepted only for the verifier behind the challenge.
  auto exchanges = server.requests_to("POST", "/auth/attendee/google-desktop");
  ASSERT_EQ(exchanges.size(), 1u);
  json body = exchanges[0].json();
  EXPECT_TRUE(exchanges[0].body.starts_with(R"({"code":"4/google-code-)")) << exchanges[0].body;
  EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 43u);
  EXPECT_EQ(body["redirect_uri"], "http://127.0.0.1:" + std::to_string(port));
  // The exchange is what creates the session, so there is no token to send with it yet.
  EXPECT_FALSE(exchanges[0].header("Authorization"));

  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("Signed in to Fennick"), std::string::npos);
  EXPECT_FALSE(port_open(port));
  EXPECT_TRUE(state->uploads->session_ok());
  EXPECT_TRUE(keyring->peek().has_value());

  std::string logged = logs();
  EXPECT_NE(logged.find("INFO fennick_desktop_lib::commands: google_login: opening system browser (loopback + PKCE)"),
            std::string::npos);
  EXPECT_NE(logged.find("google_login: captured code via http://127.0.0.1:" + std::to_string(port) +
                        " \u2014 exchanging server-side"),
            std::string::npos);
  EXPECT_NE(logged.find("google_login: exchange OK \u2014 session established"), std::string::npos);
  // The log may name the port, but neither the code nor the verifier that went into the exchange.
  EXPECT_EQ(logged.find(body["code"].get<std::string>()), std::string::npos);
  EXPECT_EQ(logged.find(body["code_verifier"].get<std::string>()), std::string::npos);
}

TEST_F(GoogleTest, AForgedRedirectDoesNotEndTheSignIn) {
  browser = Browser::WrongThenRight;
  auto answer = call("google_login");
  ASSERT_TRUE(answer) << answer.error();
  browser_thread.join();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("Sign-in cancelled"), std::string::npos);
  EXPECT_NE(pages[2].find("Signed in to Fennick"), std::string::npos);
  // One exchange for three visits: the forged code never reached the backend.
  EXPECT_EQ(server.requests_to("POST", "/auth/attendee/google-desktop").size(), 1u);
}

struct Failure {
  std::string name;
  GoogleTest::Browser browser;
  // Runs before the command and may be null, as for UserCancels, which needs no preparation.
  std::function<void(GoogleTest&)> setup;
  std::string text;
  bool in_exchange;  // else in the browser phase
};

class GoogleFailureTest : public GoogleTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(GoogleFailureTest, GivesItsText) {
  const Failure& c = GetParam();
  browser = c.browser;
  if (c.setup) c.setup(*this);
  auto answer = call("google_login");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), c.text);
  // The row whose opener fails starts no browser thread, so there may be nothing to join.
  if (browser_thread.joinable()) browser_thread.join();
  // The phase decides both the log prefix and the request count. "Refused" fails in the exchange,
  // so one POST is expected; "UserCancels" ends in the browser phase, so none is.
  const std::string warn = c.in_exchange ? "google_login: backend code-exchange FAILED: " : "google_login: authorize FAILED: ";
  EXPECT_NE(logs().find(" WARN fennick_desktop_lib::commands: " + warn + c.text + "\n"), std::string::npos) << logs();
  EXPECT_EQ(server.requests_to("POST", "/auth/attendee/google-desktop").size(), c.in_exchange ? 1u : 0u);
  EXPECT_FALSE(port_open(port)) << "the loopback port stays open";
  EXPECT_FALSE(state->api->access_token());
  EXPECT_FALSE(state->uploads->session_ok());
}

void answer_exchange(GoogleTest& t, Response response) {
  t.server.route("POST", "/auth/attendee/google-desktop", [response](const standin::Request&) { return response; });
}

INSTANTIATE_TEST_SUITE_P(
    Google, GoogleFailureTest,
    ::testing::Values(
        Failure{"WrongState", GoogleTest::Browser::WrongState,
                [](GoogleTest& t) {
                  t.state->signin->timings.loopback.deadline = 300ms;
                  t.drive_loopback_clock();
                },
                "google_login_state_mismatch", false},
        Failure{"UserCancels", GoogleTest::Browser::UserCancels, nullptr, "google_login_cancelled", false},
        Failure{"TimeOut", GoogleTest::Browser::NeverReturns,
                [](GoogleTest& t) { t.state->signin->timings.loopback.deadline = 200ms; }, "google_login_timeout", false},
        Failure{"OpenerFailsWithNoOneToShowTheLink", GoogleTest::Browser::NeverReturns,
                [](GoogleTest& t) {
                  t.app->on_open = [&t](const std::string& url) -> std::expected<void, std::string> {
                    // Index 1 is redirect_uri, the second parameter after client_id. This opener
                    // replaces the one that fills params, so it finds the port itself for the
                    // check that the port is closed.
                    std::string redirect = text::decode_query(url.substr(url.find('?') + 1)).at(1).second;
                    t.port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
                    return std::unexpected(std::string("no browser installed"));
                  };
                },
                "failed to open browser: no browser installed", false},
        Failure{"NotSetUp", GoogleTest::Browser::SignsIn, [](GoogleTest& t) { t.signin().set_google_configured(false); },
                "Google sign-in isn't set up on the server yet", true},
        Failure{"Refused", GoogleTest::Browser::SignsIn,
                [](GoogleTest& t) { answer_exchange(t, Response::json(400, {{"detail", "invalid_grant"}})); },
                R"(backend 400: {"detail":"invalid_grant"})", true},
        Failure{"NoAccessToken", GoogleTest::Browser::SignsIn,
                [](GoogleTest& t) { answer_exchange(t, Response::json(200, {{"refresh_token", "r"}})); },
                "network error: error decoding response body", true}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

// Without a browser that opens, the interface is sent the sign-in link to copy,
// and a browser that then opens it signs in as one the program opened.
TEST_F(GoogleTest, WhenNoBrowserOpensTheInterfaceGetsTheLinkAndTheSignInWaitsForIt) {
  auto emitter = std::make_shared<testkit::RecordingEmitter>();
  // With an emitter in place, the failing opener no longer ends the sign-in with "failed to open
  // browser".
  state->emitter = emitter;
  // Keeps the fixture's opener before it is replaced, so the simulated user can open the link with
  // it later.
  auto opens_browser = app->on_open;
  app->on_open = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Operation not supported"));
  };
  // Needs its own thread, because the command below blocks until the link has been opened and the
  // redirect has arrived.
  std::thread user([&] {
    ASSERT_TRUE(emitter->await("google://sign-in-link", 1));
    auto link = emitter->payloads("google://sign-in-link").at(0)["url"].get<std::string>();
    EXPECT_TRUE(link.starts_with(state->signin->timings.google_endpoint)) << link;
    (void)opens_browser(link);
  });
  auto answer = call("google_login");
  // The user thread is what assigns browser_thread, so it has to finish before TearDown looks at
  // that member.
  user.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"role":"photographer","user_id":"42"})");
}

TEST_F(GoogleTest, ABlankAccessTokenIsNoSession) {
  server.route("POST", "/auth/attendee/google-desktop", [](const standin::Request&) {
    // A token of two spaces is present and decodes, unlike the missing one in the failure table,
    // so it gets past decoding and is turned down as no session. The refresh token beside it must
    // not be kept either.
    return Response::json(200, {{"access_token", "  "}, {"refresh_token", "r-blank"}});
  });
  auto answer = call("google_login");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "login_no_session");
  EXPECT_FALSE(state->api->access_token());
  EXPECT_FALSE(state->api->refresh_token());
  EXPECT_FALSE(keyring->peek());
  EXPECT_EQ(logs().find("session established"), std::string::npos);
}

TEST_F(GoogleTest, AvailabilityFollowsTheClientId) {
  EXPECT_EQ(answer_text(call("google_desktop_available")), "true");
  EXPECT_NE(logs().find("INFO fennick_desktop_lib::commands: google_desktop_available -> true\n"), std::string::npos);
}

}  // namespace
}  // namespace fennick::signin_test
