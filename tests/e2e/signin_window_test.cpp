// The interface in the real window against the stand-in: a photographer types
// an e-mail and a password into the sign-in screen, sees the shell with the
// account's name and library, and signs out from the account menu.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/webdriver.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/signin_routes.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

TEST_F(SharedProgram, SignsInByEmailShowsTheShellAndSignsOutFromTheAccountMenu) {
  auto& signin = service.state<standin::SigninState>();
  signin.add_account("kim@example.com", "darkroom-42", standin::AuthUser{"42", "photographer"});
  signin.set_account_record("42", {{"full_name", "Kim Lee"}, {"email", "kim@example.com"}});
  signin.set_profile("42", {{"studio_name", "Kim Lee Studio"},
                            {"total_events", 3},
                            {"total_photos", 1280},
                            {"promotion_tier", "pro"}});

  ASSERT_TRUE(driver.shows("h1", "Welcome back"));

  ASSERT_EQ(driver.click(driver.find_xpath("//button[normalize-space()='Email']")), nullptr);
  std::string email = driver.find("input[type=email]");
  ASSERT_FALSE(email.empty());
  driver.type(email, "kim@example.com");
  driver.type(driver.find("input[autocomplete=current-password]"), std::string("darkroom-42") + kSubmitKey);

  ASSERT_TRUE(driver.shows(".tb-name", "Kim Lee Studio")) << driver.text_of("#root");
  EXPECT_TRUE(driver.shows(".tb-plan", "Pro"));
  // The library line: the counts of the account's storage usage (0 while it cannot be read).
  EXPECT_TRUE(std::regex_match(driver.text_of(".sb-mini-line"), std::regex(R"([0-9][0-9,]* media · [0-9][0-9,]* events)")))
      << driver.text_of(".sb-mini-line");
  EXPECT_EQ(driver.text_of(".sb-mini-title"), "LIBRARY");
  EXPECT_EQ(driver.text_of(".tb-crumbs"), "Dashboard");
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"], "42");

  driver.click(driver.find(".tb-account"));
  driver.click(driver.find_xpath("//button[@role='menuitem' and normalize-space()='Sign out']"));
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
  EXPECT_EQ(driver.invoke("session_info", json::object()), (json{{"ok", true}, {"value", nullptr}}));
}

}  // namespace
