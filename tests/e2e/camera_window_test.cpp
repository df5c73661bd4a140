// Camera Connect in the real window against the stand-in: picking a body
// makes one session whose credentials the screen shows, the root certificate
// is saved into the folder the chooser gives, byte for byte, and ending the session
// removes it at the service.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_flow.hpp"
#include "e2e/webdriver.hpp"
#include "standin/account_routes.hpp"

namespace {

using namespace fennick::e2e;
namespace standin = fennick::standin;

json live_sessions(standin::Server& service) {
  auto& state = service.state<standin::AccountState>();
  std::lock_guard lock(state.mutex);
  json sessions = json::array();
  for (const auto& [id, session] : state.camera_sessions) sessions.push_back(session);
  return sessions;
}

std::string root_cert(standin::Server& service) {
  auto& state = service.state<standin::AccountState>();
  std::lock_guard lock(state.mutex);
  return state.root_cert;
}

TEST_F(SharedProgram, CameraConnectStartsASessionSavesTheCertificateAndEndsIt) {
  standin::install_demo(service);
  sign_in_as_demo(driver);
  open_sidebar(driver, "Camera Connect");
  ASSERT_TRUE(driver.shows(".page-title", "Connect a camera")) << driver.text_of("#root");

  ASSERT_TRUE(eventually([&] { return !driver.find_xpath("//button[.//*[normalize-space()='Nikon']]").empty(); }));
  driver.click(driver.find_xpath("//button[.//*[normalize-space()='Nikon']]"));
  driver.click(driver.find_xpath("//button[.//*[normalize-space()='Z6III']]"));

  // One session at the service, and the screen shows its host, user and password.
  ASSERT_TRUE(eventually([&] { return live_sessions(service).size() == 1; }));
  json session = live_sessions(service)[0];
  ASSERT_TRUE(eventually([&] {
    json shown = driver.script("done([...document.querySelectorAll('.cred-value')].map(e => e.textContent));");
    return shown.size() >= 4 && shown[0] == session["host"] && shown[2] == session["username"] &&
           shown[3] == session["password"];
  })) << driver.text_of("main");
  // The credentials hold for the time the service gives them, not "expired" the moment they are made.
  EXPECT_NE(driver.text_of(".cam-creds").find("These credentials expire in 12h."), std::string::npos)
      << driver.text_of(".cam-creds");

  // The root certificate, saved into a folder picked in the chooser.
  fs::path folder = home / "card";
  fs::create_directories(folder);
  answer_dialogs(json::array({folder.string()}));
  driver.click(driver.find("button.cam-adv-head"));
  driver.click(driver.find_xpath("//button[.//*[normalize-space()='Download root certificate']]"));
  ASSERT_TRUE(toast_starting(driver, "Root certificate saved to ")) << toasts(driver).dump();
  fs::path saved;
  for (const auto& entry : fs::directory_iterator(folder)) saved = entry.path();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(read_file(saved), root_cert(service));

  driver.click(driver.find_xpath("//button[normalize-space()='End session']"));
  EXPECT_TRUE(eventually([&] { return live_sessions(service).empty(); }));
  EXPECT_TRUE(toast_shown(driver, "Camera session ended.")) << toasts(driver).dump();
}

}  // namespace
