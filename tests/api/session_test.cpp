// The client's set-up (base URL, credential entry, default headers) and the
// session store (tokens, site cookies, claims).
#include <cstdlib>

#include "api_fixture.hpp"
#include "platform/runtime/sync.hpp"

namespace fennick::api {
namespace {

using namespace std::chrono_literals;

using testing::ApiTest;

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The API base and the site base are read and checked alike.
struct BaseSetting {
  const char* variable;
  std::string (*read)();
  core::Result<void> (*check)(std::string_view);
  std::string_view fallback;
};
const BaseSetting kBaseSettings[] = {
    {"FENNICK_API_BASE", api_base_url, check_api_base, DEFAULT_API_BASE},
    {"FENNICK_SITE_BASE", site_base_url, check_site_base, SITE_BASE},
};

TEST(ApiBaseUrl, ComesFromTheEnvironmentWithTrailingSlashesRemoved) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> expected;  // none: the built-in value
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"http://127.0.0.1:8000/v1//", "http://127.0.0.1:8000/v1"},
      {"///", ""},
      {"", ""},
      {" https://api.example.com/v1 ", " https://api.example.com/v1 "},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& setting : kBaseSettings) {
    EnvGuard guard(setting.variable);
    for (const auto& c : cases) {
      if (c.env) {
        ::setenv(setting.variable, c.env->c_str(), 1);
      } else {
        ::unsetenv(setting.variable);
      }
      EXPECT_EQ(setting.read(), c.expected.value_or(std::string(setting.fallback)))
          << setting.variable << "=" << c.env.value_or("(unset)");
    }
  }
}

TEST(ApiBaseUrl, PlainHttpIsAllowedOnlyForLoopbackHosts) {
  for (const auto& setting : kBaseSettings) {
    for (const char* allowed : {"https://api.example.com/v1", "http://127.0.0.1:8000", "http://localhost:9/v1",
                                "http://[::1]:9/v1", "", "not a url", "https://10.0.0.1/v1"}) {
      EXPECT_TRUE(setting.check(allowed).has_value()) << setting.variable << " " << allowed;
    }
    for (const char* refused : {"http://api.example.com/v1", "HTTP://Example.com", "http://10.0.0.1:8000/v1",
                                "http://user:pw-SECRET@evil.example/v1?k=SECRET"}) {
      auto checked = setting.check(refused);
      ASSERT_FALSE(checked.has_value()) << setting.variable << " " << refused;
      const std::string text = checked.error().to_string();
      EXPECT_TRUE(text.starts_with(std::string(setting.variable) + " ")) << text;
      EXPECT_NE(text.find("https"), std::string::npos) << text;
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
  }
}

TEST(ApiBaseUrl, AClientWithAPlainHttpRemoteBaseIsNeverBuilt) {
  struct Case {
    std::string api, site;
  };
  for (const auto& c : {Case{"http://api.example.com/v1", std::string(SITE_BASE)},
                        Case{"http://127.0.0.1:9", "http://site.example.com"}}) {
    ApiOptions options;
    options.base_url = c.api;
    options.site_base = c.site;
    options.credentials = std::make_shared<credentials::MemoryStore>();
    auto made = ApiClient::create(std::move(options));
    ASSERT_FALSE(made.has_value()) << c.api << " " << c.site;
    EXPECT_TRUE(made.error().is(core::AppError::Kind::Msg));
  }
}

TEST_F(ApiTest, TheStoredRefreshTokenIsLoadedAtStartUntrimmedAndBlankCountsAsNone) {
  ASSERT_TRUE(store->save(" tok ").has_value());
  EXPECT_EQ(make_client()->refresh_token(), " tok ");
  ASSERT_TRUE(store->save(" \t ").has_value());
  EXPECT_EQ(make_client()->refresh_token(), std::nullopt);
  ASSERT_TRUE(store->save("tok").has_value());
  store->set_failing(true);
  EXPECT_EQ(make_client()->refresh_token(), std::nullopt);
}

TEST_F(ApiTest, EveryRequestCarriesTheDefaultHeaders) {
  auto session = sign_in();
  auth().revoke_access(session.access);  // so the call refreshes too
  protect("GET", "/ping", standin::Response::json(200, {{"pong", true}}));
  ASSERT_TRUE(client->get_json("/ping").has_value());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);  // 401, refresh, resend
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("x-client"), "fennick-app-desktop/" FENNICK_VERSION) << r.path;
    EXPECT_EQ(r.header("User-Agent"), "fennick-desktop/" FENNICK_VERSION) << r.path;
  }
  EXPECT_FALSE(seen[1].header("Authorization").has_value()) << "the refresh carries no bearer";
}

TEST_F(ApiTest, AnEmptyOrUnparseableBaseFailsEveryCallWithoutTraffic) {
  client->store_session_tokens("tok", std::nullopt);
  for (const char* base : {"", "not a url"}) {
    ApiOptions options;
    options.base_url = base;
    options.credentials = store;
    auto odd = *ApiClient::create(std::move(options));
    odd->store_session_tokens("tok", std::nullopt);
    auto answer = odd->get_json("/events/my");
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().is(core::AppError::Kind::Http)) << answer.error().to_string();
    EXPECT_TRUE(answer.error().to_string().starts_with("network error: error building request")) << base;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiTest, StoringTokensKeepsABlankRefreshTokenOut) {
  client->store_session_tokens("a1", std::string(" \n "));
  EXPECT_EQ(client->access_token(), "a1");
  EXPECT_EQ(client->refresh_token(), std::nullopt);
  EXPECT_EQ(store->saves(), 0u);

  client->store_session_tokens("a2", std::string(" r1 "));
  EXPECT_EQ(client->refresh_token(), " r1 ");
  EXPECT_EQ(store->peek(), " r1 ");

  client->store_session_tokens("a3", std::nullopt);
  EXPECT_EQ(client->access_token(), "a3");
  EXPECT_EQ(client->refresh_token(), " r1 ");
}

TEST_F(ApiTest, ClearingTheSessionKeepsTheCookieCache) {
  cookies->set("fennick.session", "site-token");
  ASSERT_EQ(client->load_session_cookie(), "site-token");
  client->store_session_tokens("a", std::string("r"));
  client->clear_session();
  EXPECT_EQ(client->access_token(), std::nullopt);
  EXPECT_EQ(client->refresh_token(), std::nullopt);
  EXPECT_EQ(store->peek(), std::nullopt);
  EXPECT_EQ(client->cached_cookie_token(), "site-token");

  store->set_failing(true);  // a failed delete is shrugged off
  client->store_session_tokens("a", std::string("r"));
  client->clear_session();
  EXPECT_EQ(client->refresh_token(), std::nullopt);
}

TEST_F(ApiTest, ASessionIsForgottenOnlyWhenTheRefusedTokenIsStillHeld) {
  client->store_session_tokens("a", std::string("r-new"));
  client->forget_session_if_current("r-old");
  EXPECT_EQ(client->access_token(), "a");
  EXPECT_EQ(store->peek(), "r-new");
  EXPECT_EQ(store->removals(), 0u);

  client->forget_session_if_current("r-new");
  EXPECT_EQ(client->access_token(), std::nullopt);
  EXPECT_EQ(client->refresh_token(), std::nullopt);
  EXPECT_EQ(store->peek(), std::nullopt);
}

TEST_F(ApiTest, ARefreshCookieIsAdoptedTrimmedOnlyWhenNoRefreshTokenIsHeld) {
  cookies->set("fennick.refresh", "  site-refresh \n");
  client->adopt_refresh_cookie();
  EXPECT_EQ(client->refresh_token(), "site-refresh");
  EXPECT_EQ(store->peek(), "site-refresh");

  cookies->set("fennick.refresh", "another");
  client->adopt_refresh_cookie();
  EXPECT_EQ(client->refresh_token(), "site-refresh");

  client->clear_session();
  cookies->set("fennick.refresh", "   ");
  client->adopt_refresh_cookie();
  EXPECT_EQ(client->refresh_token(), std::nullopt);

  cookies->set("fennick.refresh", "kept-in-memory");
  store->set_failing(true);
  client->adopt_refresh_cookie();
  EXPECT_EQ(client->refresh_token(), "kept-in-memory");
}

TEST_F(ApiTest, SiteCookiesAreMatchedByExactNameAgainstTheSiteBase) {
  cookies->set("Fennick.session", "wrong-case");
  cookies->set("fennick.session.old", "longer-name");
  EXPECT_EQ(client->read_site_cookie("fennick.session"), std::nullopt);
  cookies->set("fennick.session", "right");
  EXPECT_EQ(client->read_site_cookie("fennick.session"), "right");
  EXPECT_EQ(cookies->last_url(), SITE_BASE);
  cookies->set_failing(true);
  EXPECT_EQ(client->read_site_cookie("fennick.session"), std::nullopt);
}

TEST_F(ApiTest, TheCookieTokenIsCachedAndReloadedOnDemand) {
  ApiOptions options;
  options.base_url = server.base_url();
  options.credentials = store;
  auto bare = *ApiClient::create(std::move(options));  // no content view yet
  cookies->set("fennick.session", "t1");
  EXPECT_EQ(bare->session_cookie_token(), std::nullopt);
  EXPECT_EQ(bare->cached_cookie_token(), std::nullopt);

  EXPECT_EQ(client->session_cookie_token(), "t1");
  cookies->set("fennick.session", "t2");
  EXPECT_EQ(client->session_cookie_token(), "t1");
  EXPECT_EQ(cookies->queries(), 1);
  EXPECT_EQ(client->load_session_cookie(), "t2");
  EXPECT_EQ(client->cached_cookie_token(), "t2");
  cookies->remove("fennick.session");
  EXPECT_EQ(client->load_session_cookie(), std::nullopt);
  EXPECT_EQ(client->cached_cookie_token(), std::nullopt);
  cookies->set("fennick.session", "t3");
  client->clear_cookie_token();
  EXPECT_EQ(client->session_cookie_token(), "t3");
}

TEST_F(ApiTest, CurrentClaimsComeFromTheAccessTokenElseTheCachedCookie) {
  auto valid = standin::make_jwt({{"sub", 9}, {"role", "Photographer"}});
  auto expired = standin::make_jwt({{"sub", "1"}, {"role", "a"}, {"exp", 1000}});
  EXPECT_EQ(client->current_session_claims(), std::nullopt);

  cookies->set("fennick.session", valid);
  EXPECT_EQ(client->current_session_claims(), std::nullopt) << "the cookie is never read here";
  client->load_session_cookie();
  EXPECT_EQ(client->current_session_claims(), (SessionClaims{"photographer", "9"}));

  client->store_session_tokens(expired, std::nullopt);
  EXPECT_EQ(client->current_session_claims(), std::nullopt) << "an expired native token hides the cookie";
}

}  // namespace
}  // namespace fennick::api
