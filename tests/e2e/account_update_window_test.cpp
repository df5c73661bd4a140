// The Account and Settings screens and the update banner in the real window
// against the stand-in: the screens show the account and the program's own
// figures, and "Install & restart" downloads a package signed with minisign,
// puts it in place of the program's file and starts it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_flow.hpp"
#include "platform/update/manifest.hpp"
#include "standin/signin_routes.hpp"
#include "standin/update_routes.hpp"
#include "update/signer.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;
namespace testkit = fennick::testkit;

// The program runs from a folder of the test's own, so the update replaces a
// link to the build's program, never the build's program itself.
fs::path program_copy(const fs::path& folder) {
  fs::create_directories(folder);
  fs::path copy = folder / "fennick-desktop";
  std::error_code ec;
  fs::create_hard_link(program_dir() / "fennick-desktop", copy, ec);
  if (ec) fs::copy_file(program_dir() / "fennick-desktop", copy);
  return copy;
}

TEST_F(Program, ShowsTheAccountAndSettingsAndInstallsASignedUpdate) {
  auto& signin = service.state<standin::SigninState>();
  signin.add_account("kim@example.com", "darkroom-42", standin::AuthUser{"42", "photographer"});
  signin.set_account_record("42", {{"full_name", "Kim Lee"}, {"email", "kim@example.com"}});
  signin.set_profile("42", {{"studio_name", "Kim Lee Studio"}, {"city", "Lisbon"}, {"experience_years", 0}});

  // The "new release": a small program that says it ran.
  const std::string package = "#!/bin/sh\necho restarted > \"$XDG_DATA_HOME/restarted\"\n";
  testkit::Signer signer(home / "keys");
  ASSERT_TRUE(signer.ok()) << "the minisign tool is needed (scripts/setup installs it)";
  standin::publish_update(service, {"9.9.9", "Faster uploads", "2026-12-01T10:00:00Z",
                                    fennick::update::platform_target(), package, signer.signature(package, "9.9.9")});
  // The package waits until the page has shown the download under way.
  service.fault("GET", "/desktop/packages/.*", standin::Fault{.delay = std::chrono::minutes(2)});

  fs::path program = program_copy(home / "app");
  auto env = bases();
  env.push_back("FENNICK_UPDATER_PUBKEY=" + signer.public_key());
  env.push_back("FENNICK_UPLOAD_CONCURRENCY=5");
  Driver driver(home, env);
  ASSERT_TRUE(driver.start_session(program)) << "WebKitWebDriver could not start the program";
  ASSERT_TRUE(driver.shows("h1", "Welcome back"));
  ASSERT_NO_FATAL_FAILURE(sign_in_by_email(driver, "kim@example.com", "darkroom-42"));
  ASSERT_TRUE(driver.shows(".tb-name", "Kim Lee Studio")) << driver.text_of("#root");

  open_sidebar(driver, "Account");
  EXPECT_TRUE(driver.shows(".acct-name", "Kim Lee Studio"));
  EXPECT_TRUE(driver.shows(".acct-meta", "Lisbon · 0 yrs exp"));

  open_sidebar(driver, "Settings");
  json values = driver.script("done([...document.querySelectorAll('.set-value')].map(v => v.textContent));");
  // The service shown is the one in use (the stand-in), without its scheme.
  std::string shown_base = service.base_url().substr(service.base_url().find("://") + 3);
  EXPECT_EQ(values, (json{"5 streams", shown_base, "0.3.1"}));

  ASSERT_TRUE(driver.shows(".upd-title", "Update available — v9.9.9")) << driver.text_of("#root");
  driver.click(driver.find_xpath("//button[normalize-space()='Install & restart']"));
  EXPECT_TRUE(driver.shows(".upd-sub", "Downloading… 0%"));
  EXPECT_FALSE(driver.find(".upd-track").empty());
  EXPECT_NE(testkit::read_all(program), package);
  service.release_stalled();

  // Installed in place of the program's file, and started from there.
  EXPECT_TRUE(eventually([&] { return testkit::read_all(program) == package; }));
  EXPECT_TRUE(eventually([&] { return fs::exists(home / "data" / "restarted"); }));
  EXPECT_EQ(fs::status(program).permissions(), fs::status(program_dir() / "fennick-desktop").permissions());
}

}  // namespace
