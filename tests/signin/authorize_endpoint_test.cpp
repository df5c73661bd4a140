// The Google sign-in's authorisation endpoint: a setting may point it at a
// stand-in on this machine, never at another address.
#include <gtest/gtest.h>

#include "oauth/signin_state.hpp"

namespace fennick::oauth {
namespace {

TEST(AuthorizeEndpoint, FollowsTheSettingOnlyForALoopbackHost) {
  const std::string google(GOOGLE_AUTHORIZE_ENDPOINT);
  struct Case {
    const char* setting;
    std::string endpoint;
  };
  for (const Case& c : {Case{nullptr, google}, Case{"", google},
                        Case{"http://127.0.0.1:4100/google/auth", "http://127.0.0.1:4100/google/auth"},
                        Case{"http://localhost:80/o/oauth2/v2/auth", "http://localhost:80/o/oauth2/v2/auth"},
                        Case{"https://[::1]:9/auth", "https://[::1]:9/auth"},
                        Case{"https://evil.example/auth", google}, Case{"http://127.0.0.1.evil.example/auth", google},
                        Case{"file:///tmp/auth", google}, Case{"not a url", google}}) {
    EXPECT_EQ(authorize_endpoint_from(c.setting), c.endpoint) << (c.setting ? c.setting : "unset");
  }
}

}  // namespace
}  // namespace fennick::oauth
