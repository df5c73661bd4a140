// The account summary: each source missing or failing in turn, and the
// fallbacks that fill in for it.
#include "platform/text/unicode_case.hpp"
#include "signin_fixture.hpp"
#include "standin/auth_routes.hpp"

namespace fennick::signin_test {
namespace {

using standin::AuthUser;
using standin::Response;

// With nobody signed in, the answer is the fallback for someone who is not a photographer, with
// both totals at 0. The empty request list shows that it is built without asking the service.
TEST_F(SigninTest, CurrentUserWithoutASessionSendsNothing) {
  EXPECT_EQ(answer_text(call("current_user")),
            R"({"name":"Your events","plan":"Organiser","total_events":0,"total_photos":0,"is_photographer":false})");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SigninTest, CurrentUserPutsTheSummaryTogether) {
  struct Case {
    // It also goes into the user id, so a profile or account stored for one case cannot answer for
    // another.
    std::string name;
    std::string role;
    std::optional<json> profile;  // none: 404
    std::optional<json> account;  // none: 404
    std::string summary;
    // The role of the session decides this: 1 for photographer and admin, 0 for the attendee, even
    // though that attendee's account record says photographer.
    std::size_t profile_requests;
  };
  // The name is the first non-blank of studio name, full name, e-mail and a default for the role:
  // "  " is skipped and " Ana " becomes "Ana". The plan is not trimmed: " gold" begins with a
  // space, so upper-casing its first character changes nothing, while a wholly blank tier falls
  // back to "Studio".
  const Case cases[] = {
      {"profile 404, account named Kim", "photographer", std::nullopt, json{{"full_name", "Kim"}},
       R"({"name":"Kim","plan":"Studio","total_events":0,"total_photos":0,"is_photographer":true})", 1},
      {"full profile", "photographer",
       json{{"studio_name", "North Light"}, {"promotion_tier", "pro"}, {"total_events", 12}, {"total_photos", 3400}},
       json{{"full_name", "Kim"}},
       R"({"name":"North Light","plan":"Pro","total_events":12,"total_photos":3400,"is_photographer":true})", 1},
      {"blank studio name, spaced full name", "photographer",
       json{{"studio_name", "  "}, {"promotion_tier", "premium plus"}}, json{{"full_name", " Ana "}, {"email", "a@b.c"}},
       R"({"name":"Ana","plan":"Premium plus","total_events":0,"total_photos":0,"is_photographer":true})", 1},
      {"tier with a space first", "admin", json{{"promotion_tier", " gold"}}, std::nullopt,
       R"({"name":"Your studio","plan":" gold","total_events":0,"total_photos":0,"is_photographer":true})", 1},
      {"blank tier", "photographer", json{{"promotion_tier", " "}}, std::nullopt,
       R"({"name":"Your studio","plan":"Studio","total_events":0,"total_photos":0,"is_photographer":true})", 1},
      {"full case mapping", "photographer", json{{"promotion_tier", "\u00dfonder"}}, std::nullopt,
       R"({"name":"Your studio","plan":"SSonder","total_events":0,"total_photos":0,"is_photographer":true})", 1},
      {"attendee with e-mail only", "attendee", json{{"studio_name", "never read"}},
       json{{"email", "guest@example.com"}, {"role", "photographer"}},
       R"({"name":"guest@example.com","plan":"Organiser","total_events":0,"total_photos":0,"is_photographer":false})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AuthUser user{"u-" + c.name, c.role};
    if (c.profile) signin().set_profile(user.id, *c.profile);
    if (c.account) signin().set_account_record(user.id, *c.account);
    sign_in_as(user);
    // Cleared after the sign-in, so the counts below cover current_user alone.
    server.clear_requests();
    EXPECT_EQ(answer_text(call("current_user")), c.summary);
    EXPECT_EQ(server.requests_to("GET", "/photographers/me").size(), c.profile_requests);
    EXPECT_EQ(server.requests_to("GET", "/auth/me").size(), 1u);
  }
}

TEST_F(SigninTest, CurrentUserShrugsOffABrokenAccountRead) {
  const AuthUser user{"9", "photographer"};
  signin().set_profile(user.id, {{"studio_name", "Studio Nine"}});
  sign_in_as(user);
  // A server error, a body that is not JSON, and valid JSON that is an array instead of an object:
  // the summary then rests on the profile and no error reaches the caller.
  for (Response broken : {Response::text(500, "oops"), Response::text(200, "not json"), Response::json(200, json::array())}) {
    server.route("GET", "/auth/me", [broken](const standin::Request&) { return broken; });
    EXPECT_EQ(answer_text(call("current_user")),
              R"({"name":"Studio Nine","plan":"Studio","total_events":0,"total_photos":0,"is_photographer":true})");
  }
}

TEST(SummaryTextTest, FirstNonBlankAndCapitalizeFirst) {
  // The result is trimmed by Unicode rules, so the no-break space and the em space go too. When
  // all candidates are blank the answer is nullopt, not an empty string.
  EXPECT_EQ(commands::first_non_blank(std::nullopt, " \t", "\u00a0x\u2003"), "x");
  EXPECT_EQ(commands::first_non_blank(std::nullopt, std::nullopt, " "), std::nullopt);
  EXPECT_EQ(text::upper_first(""), "");
  EXPECT_EQ(text::upper_first("pro"), "Pro");
  EXPECT_EQ(text::upper_first("\u00e9lite plan"), "\u00c9lite plan");
  // Upper-casing can lengthen the text: one letter becomes two here, so the result cannot be
  // written over the first character in place.
  EXPECT_EQ(text::upper_first("\u00df"), "SS");
  EXPECT_EQ(text::upper_first("1st"), "1st");
}

}  // namespace
}  // namespace fennick::signin_test
