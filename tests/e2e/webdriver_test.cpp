// The real program driven through WebKitWebDriver under Xvfb: window `main`
// on app://localhost, a command through the bridge, the window's limits and
// its geometry across a restart.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "lib/shell/sanitizer_defaults.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/demo.hpp"
#include "standin/signin_routes.hpp"
#include "standin/site_pages.hpp"

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The program is built beside the test executables.
fs::path program_dir() {
  if (const char* dir = std::getenv("FENNICK_BUILD_DIR")) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Waits for `ready`, polling; the deadline only guards against a hang.
template <class F>
bool eventually(F ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class Driver {
 public:
  explicit Driver(const fs::path& home, std::vector<std::string> extra_env = {})
      : port_(free_port()), client_("127.0.0.1", port_) {
    client_.set_read_timeout(120, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("NO_AT_BRIDGE=1");
    for (auto& e : extra_env) env.push_back(std::move(e));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(port_);
    std::string host_arg = "--host=127.0.0.1";
    char* argv[] = {const_cast<char*>("WebKitWebDriver"), port_arg.data(), host_arg.data(), nullptr};
    if (posix_spawnp(&pid_, "WebKitWebDriver", nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Driver() {
    if (!session_.empty()) client_.Delete(("/session/" + session_).c_str());
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool start_session() {
    if (pid_ <= 0 || !eventually([&] { return static_cast<bool>(client_.Get("/status")); })) return false;
    std::string binary = (program_dir() / "fennick-desktop").string();
    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
    json answer = post("/session", caps);
    session_ = answer["value"].value("sessionId", "");
    return !session_.empty();
  }
  void end_session() {
    client_.Delete(("/session/" + session_).c_str());
    session_.clear();
  }

  json get(const std::string& path) {
    auto res = client_.Get(("/session/" + session_ + path).c_str());
    return res ? json::parse(res->body, nullptr, false)["value"] : json{{"error", "no answer"}};
  }
  json post(const std::string& path, const json& body) {
    std::string full = path == "/session" ? path : "/session/" + session_ + path;
    auto res = client_.Post(full.c_str(), body.dump(), "application/json");
    if (!res) return json{{"error", "no answer"}};
    json parsed = json::parse(res->body, nullptr, false);
    return path == "/session" ? parsed : parsed["value"];
  }
  // Runs `body` in the page; it ends by calling done(value).
  json script(const std::string& body) {
    return post("/execute/async",
                {{"script", "const done = arguments[arguments.length - 1];\n" + body}, {"args", json::array()}});
  }
  json invoke(const std::string& cmd, const json& args) {
    return script("window.webkit.messageHandlers.fennick.postMessage({cmd: " + json(cmd).dump() +
                  ", args: " + args.dump() + "}).then(done, e => done({thrown: String(e)}));");
  }

 private:
  pid_t pid_ = -1;
  int port_;
  httplib::Client client_;
  std::string session_;
};

// Every run points the program's service and site at the stand-in, so no
// test contacts a public address.
struct Program : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("fennick-e2e-" + std::to_string(::getpid()));
  fennick::standin::Server service;
  void SetUp() override {
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
    fennick::standin::install_service(service);
    service.start();
  }
  void TearDown() override { fs::remove_all(home); }
  fs::path data() const { return home / "data" / "com.fennickapp.desktop"; }
  std::string site() const { return service.base_url() + std::string(fennick::standin::kSitePrefix); }
  std::vector<std::string> bases() const {
    return {"FENNICK_API_BASE=" + service.base_url(), "FENNICK_SITE_BASE=" + site()};
  }
};

TEST_F(Program, OpensWindowMainOnTheAppOriginAndAnswersThroughTheBridge) {
  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session()) << "WebKitWebDriver could not start the program";
  EXPECT_EQ(driver.get("/url"), "app://localhost/index.html");
  EXPECT_EQ(driver.get("/title"), "Fennick");

  json rect = driver.get("/window/rect");
  EXPECT_EQ(rect["width"], 1280);
  EXPECT_EQ(rect["height"], 840);
  rect = driver.post("/window/rect", {{"width", 700}, {"height", 500}});
  EXPECT_GE(rect["width"].get<int>(), 960) << rect.dump();
  EXPECT_GE(rect["height"].get<int>(), 640) << rect.dump();

  json icon = driver.invoke("drag_preview_icon", json::object());
  EXPECT_EQ(icon, (json{{"ok", true}, {"value", (data() / "drag-preview.png").string()}}));
  EXPECT_TRUE(fs::exists(data() / "drag-preview.png"));

  json refused = driver.invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "Not allowed to open url file:///etc/passwd"}}));
  json hostile = driver.invoke("content_navigate", {{"path", "@evil.example"}});
  EXPECT_EQ(hostile["ok"], false);
  EXPECT_EQ(hostile["error"].get<std::string>().rfind("bad url " + site() + "@evil.example: ", 0), 0u)
      << hostile.dump();
  EXPECT_EQ(driver.invoke("content_navigate", {{"path", "/login"}, {"left", 0}, {"top", 48}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.script("done(typeof window.__FENNICK_DESKTOP__);"), "undefined");
}

TEST_F(Program, KeepsItsGeometryAcrossARestart) {
  {
    Driver driver(home, bases());
    ASSERT_TRUE(driver.start_session());
    json rect = driver.post("/window/rect", {{"x", 40}, {"y", 30}, {"width", 1100}, {"height", 720}});
    ASSERT_EQ(rect["width"], 1100) << rect.dump();
    driver.end_session();
    ASSERT_TRUE(eventually([&] { return fs::exists(data() / ".window-state.json"); }));
  }
  std::ifstream in(data() / ".window-state.json");
  json saved = json::parse(in, nullptr, false);
  EXPECT_EQ(saved["main"]["width"], 1100) << saved.dump();
  EXPECT_EQ(saved["main"]["height"], 720);

  Driver again(home, bases());
  ASSERT_TRUE(again.start_session());
  json rect = again.get("/window/rect");
  EXPECT_EQ(rect["width"], 1100) << rect.dump();
  EXPECT_EQ(rect["height"], 720);
  EXPECT_EQ(rect["x"], saved["main"]["x"]);
  EXPECT_EQ(rect["y"], saved["main"]["y"]);
}

// The assembled program against the stand-in: a sign-in, an authorised call
// through the back-end client the setup hook built, and a sign-out.
TEST_F(Program, SignsInCallsTheServiceAndSignsOutAgainstTheStandin) {
  service.state<fennick::standin::SigninState>().add_account(
      "kim@example.com", "pw-1", fennick::standin::AuthUser{"42", "photographer"});

  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session());
  EXPECT_EQ(driver.invoke("session_info", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("login_email", {{"email", "kim@example.com"}, {"password", "pw-1"}}),
            (json{{"ok", true}, {"value", {{"role", "photographer"}, {"user_id", "42"}}}}));
  EXPECT_EQ(driver.invoke("session_info", json::object())["value"]["user_id"], "42");

  json created = driver.invoke("create_event", {{"payload", {{"name", "Wedding"}}}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  json events = driver.invoke("list_events", json::object());
  ASSERT_EQ(events["ok"], true) << events.dump();
  ASSERT_EQ(events["value"].size(), 1u) << events.dump();
  EXPECT_EQ(events["value"][0]["name"], "Wedding");

  EXPECT_EQ(driver.invoke("sign_out", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("session_info", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(driver.invoke("list_events", json::object()),
            (json{{"ok", false}, {"error", "authentication expired"}}));
  EXPECT_TRUE(fs::exists(data() / "catalog.sqlite"));
}

// What `make run` offers: the content view starts on the stand-in's site (not
// the public one), the interface is handed the same site base, and the demo
// photographer signs in and finds the demo events.
TEST_F(Program, StartsOnTheStandinsSiteAndTheDemoAccountSignsIn) {
  fennick::standin::install_demo(service);
  Driver driver(home, bases());
  ASSERT_TRUE(driver.start_session());
  const std::string site_path(fennick::standin::kSitePrefix);
  EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", site_path + "/account").empty(); }))
      << "the content view's start page comes from the site base";
  EXPECT_EQ(driver.script("done(window.__FENNICK_SITE_BASE__);"), site());

  const auto& demo = fennick::standin::kDemoPhotographer;
  EXPECT_EQ(driver.invoke("login_email", {{"email", demo.email}, {"password", demo.password}}),
            (json{{"ok", true}, {"value", {{"role", demo.role}, {"user_id", demo.user_id}}}}));
  json events = driver.invoke("list_events", json::object());
  ASSERT_EQ(events["ok"], true) << events.dump();
  EXPECT_EQ(events["value"].size(), 3u) << events.dump();

  EXPECT_EQ(driver.invoke("content_navigate", {{"path", "/login"}, {"left", 0}, {"top", 48}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", site_path + "/login").empty(); }));
}

}  // namespace
