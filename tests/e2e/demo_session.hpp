// Steps the window tests share: signing in as the stand-in's demo photographer
// and moving between screens through the sidebar.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/webdriver.hpp"
#include "standin/demo.hpp"

namespace fennick::e2e {

inline constexpr const char* kSubmitKey = "\xEE\x80\x87";  // WebDriver's Enter key, U+E007

inline void sign_in_as_demo(Driver& driver) {
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
  driver.click(driver.find_xpath("//button[normalize-space()='Email']"));
  driver.type(driver.find("input[type=email]"), std::string(standin::kDemoPhotographer.email));
  driver.type(driver.find("input[autocomplete=current-password]"),
              std::string(standin::kDemoPhotographer.password) + kSubmitKey);
  ASSERT_TRUE(driver.shows(".tb-crumbs", "Dashboard")) << driver.text_of("#root");
}

inline void open_sidebar(Driver& driver, const std::string& label) {
  driver.click(driver.find_xpath("//nav//button[normalize-space()='" + label + "']"));
  ASSERT_TRUE(driver.shows(".tb-crumbs", label));
}

}  // namespace fennick::e2e
