// Steps the window flows share: signing in as the stand-in's demo photographer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/webdriver.hpp"
#include "standin/demo.hpp"

namespace fennick::e2e {

inline constexpr const char* kSubmitKey = "\xEE\x80\x87";  // WebDriver's Enter key, U+E007

// From the sign-in screen to the Dashboard by e-mail and password.
inline void sign_in_as_demo(Driver& driver) {
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
  driver.click(driver.find_xpath("//button[normalize-space()='Email']"));
  driver.type(driver.find("input[type=email]"), std::string(standin::kDemoPhotographer.email));
  driver.type(driver.find("input[autocomplete=current-password]"),
              std::string(standin::kDemoPhotographer.password) + kSubmitKey);
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
}

}  // namespace fennick::e2e
