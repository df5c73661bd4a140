// The secrets of a Google sign-in and the authorisation URL they go into.
#include <gtest/gtest.h>

#include <set>

#include "oauth/pkce.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::oauth {
namespace {

// Checks the pieces of a Google sign-in that need no network: random tokens, the challenge derived
// from a verifier, and the authorisation URL built from them. Verifier, state and challenge may
// use just the letters, digits, "-" and "_" listed here, so they go into a URL without escaping.
bool url_safe(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(PkceTest, TokensAreUrlSafeOfTheRightLengthAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto verifier = random_token(PKCE_VERIFIER_BYTES);
    auto state = random_token(OAUTH_STATE_BYTES);
    ASSERT_TRUE(verifier && state);
    // Without padding, 43 characters of six bits hold 32 bytes, and the 22 of the state hold 16.
    EXPECT_EQ(verifier->size(), 43u);
    EXPECT_EQ(state->size(), 22u);
    EXPECT_TRUE(url_safe(*verifier) && url_safe(*state)) << *verifier << " " << *state;
    // Both kinds go into one set, so a state that equals an earlier verifier would fail as well.
    EXPECT_TRUE(seen.insert(*verifier).second);
    EXPECT_TRUE(seen.insert(*state).second);
  }
}

TEST(PkceTest, ChallengeIsTheS256OfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto verifier = random_token(PKCE_VERIFIER_BYTES);
  ASSERT_TRUE(verifier);
  std::string challenge = pkce_challenge(*verifier);
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_TRUE(url_safe(challenge));
}

TEST(PkceTest, AuthorizeUrlCarriesTheNineParametersInOrder) {
  EXPECT_EQ(loopback_redirect_uri(49152), "http://127.0.0.1:49152");
  // The space in the client id shows the form encoding: it becomes "+", while the "-" and "_" of
  // the challenge stay as they are.
  auto url = authorize_url(GOOGLE_AUTHORIZE_ENDPOINT, {"id 1.apps", "http://127.0.0.1:49152", "chal-_", "st"});
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id+1.apps"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152&response_type=code&scope=openid+email+profile"
            "&code_challenge=chal-_&code_challenge_method=S256&state=st&access_type=offline"
            "&prompt=select_account");
  auto bad = authorize_url("not a url", {"id", "r", "c", "s"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("bad google endpoint: ")) << bad.error().to_string();
}

}  // namespace
}  // namespace fennick::oauth
