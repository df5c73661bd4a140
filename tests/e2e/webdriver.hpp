// The harness of the end-to-end tests: the real program started by
// WebKitWebDriver under Xvfb, in a home of its own, against a stand-in of the
// service. Most flows share one program (SharedProgram); those about a start,
// a restart or the program's surroundings start their own (Program).
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/runtime/instance.hpp"
#include "standin/google_page.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/site_pages.hpp"

extern char** environ;

namespace fennick::e2e {

using nlohmann::json;
namespace fs = std::filesystem;

inline constexpr const char* kSubmitKey = "\xEE\x80\x87";  // WebDriver's Enter key, U+E007

// A file's bytes, for the flows that compare what the program saved byte for
// byte; empty when it cannot be read.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The program is built beside the test executables.
inline fs::path program_dir() {
  if (const char* dir = std::getenv("FENNICK_BUILD_DIR")) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path();
}

inline int free_port() {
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

// A flow has one deadline, set when it starts, that only bounds a hang: no
// single wait in it has a limit of its own, since on a loaded machine any step
// can take long while the flow as a whole still ends.
inline constexpr std::chrono::minutes kFlowLimit{8};
inline std::chrono::steady_clock::time_point& flow_deadline() {
  static std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kFlowLimit;
  return deadline;
}
// Bringing a shared program back to its start (sign out, reload) takes seconds
// even on a loaded machine: a program that has not come back by then is
// replaced, rather than the next flows waiting out a whole flow's deadline.
inline constexpr std::chrono::minutes kCleanUpLimit{2};
inline void start_flow_clock(std::chrono::minutes limit = kFlowLimit) {
  flow_deadline() = std::chrono::steady_clock::now() + limit;
}

// Waits until `ready` holds, polling, or the flow's deadline has passed.
template <class F>
bool eventually(F ready) {
  while (!ready()) {
    if (std::chrono::steady_clock::now() > flow_deadline()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Gives a click again until `taken` shows the page took it: a click that lands
// while the screen still moves (an entrance animation) hits what was there
// before. Only for a click that is harmless to give twice, as what it does may
// show only after the next one was given.
template <class Click, class Taken>
bool click_until(Click click, Taken taken) {
  return eventually([&] {
    if (taken()) return true;
    click();
    return taken();
  });
}

class Driver {
 public:
  explicit Driver(const fs::path& home, std::vector<std::string> extra_env = {})
      : env_(driver_env(home, std::move(extra_env))) {
    launch();
  }
  ~Driver() {
    if (!session_.empty()) client_->Delete(("/session/" + session_).c_str());
    stop();
  }

  // `program`: the program's file to run (a copy, for a test that replaces it).
  bool start_session(const fs::path& program = program_dir() / "fennick-desktop") {
    // The driver hands the program a loopback port for their link that it picked and let go;
    // when another process takes that port first (other suites open loopback sockets by the
    // thousand), the start waits for ever. Another driver picks another port; three in all,
    // as on a busy machine the next port can be taken too.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) {
        stop();
        launch();
      }
      if (try_start_session(program)) return true;
    }
    return false;
  }
  // The program is gone (killed): nothing is left to end.
  void forget_session() { session_.clear(); }
  void end_session() {
    client_->Delete(("/session/" + session_).c_str());
    session_.clear();
  }

  json get(const std::string& path) {
    auto res = client_->Get(("/session/" + session_ + path).c_str());
    return res ? json::parse(res->body, nullptr, false)["value"] : json{{"error", "no answer"}};
  }
  json post(const std::string& path, const json& body) {
    std::string full = path == "/session" ? path : "/session/" + session_ + path;
    auto res = client_->Post(full.c_str(), body.dump(), "application/json");
    if (!res) return json{{"error", "no answer"}};
    json parsed = json::parse(res->body, nullptr, false);
    return path == "/session" ? parsed : parsed["value"];
  }
  // Runs `body` in the page; it ends by calling done(value).
  json script(const std::string& body) {
    return post("/execute/async",
                {{"script", "const done = arguments[arguments.length - 1];\n" + body}, {"args", json::array()}});
  }
  // W3C element commands: find by CSS or XPath, click, type, read the text.
  std::string find(const std::string& css) { return element("css selector", css); }
  std::string find_xpath(const std::string& xpath) { return element("xpath", xpath); }
  // A click that lands while something passes over the element (an entrance
  // animation, a toast) is refused by the driver, not lost: it is tried again.
  json click(const std::string& element_id) {
    json answer;
    eventually([&] {
      answer = post("/element/" + element_id + "/click", json::object());
      const std::string error = answer.is_object() ? answer.value("error", "") : "";
      return error != "element click intercepted" && error != "element not interactable";
    });
    return answer;
  }
  json type(const std::string& element_id, const std::string& text) {
    return post("/element/" + element_id + "/value", {{"text", text}});
  }
  // The rendered text of the first element matching `css`, as the page reads it. (WebKit's
  // element-text command leaves out text in a box that clips with an ellipsis.)
  std::string text_of(const std::string& css) {
    json value = script("const el = document.querySelector(" + json(css).dump() + "); done(el ? el.innerText.trim() : null);");
    return value.is_string() ? value.get<std::string>() : "";
  }
  // Waits until an element matching `css` shows `expected` as its text.
  bool shows(const std::string& css, const std::string& expected) {
    return eventually([&] { return text_of(css) == expected; });
  }
  // WebKitWebDriver's own process; the program it starts is its child.
  pid_t driver_pid() const { return pid_; }
  json invoke(const std::string& cmd, const json& args) {
    return script("window.webkit.messageHandlers.fennick.postMessage({cmd: " + json(cmd).dump() +
                  ", args: " + args.dump() + "}).then(done, e => done({thrown: String(e)}));");
  }

 private:
  std::string element(const std::string& strategy, const std::string& value) {
    json found = post("/element", {{"using", strategy}, {"value", value}});
    return found.is_object() ? found.value("element-6066-11e4-a52e-4f735466cecf", "") : "";
  }

  static std::vector<std::string> driver_env(const fs::path& home, std::vector<std::string> extra_env) {
    std::vector<std::string> env;
    // The extra settings replace inherited ones of the same name.
    auto overridden = [&](std::string_view entry) {
      std::string_view name = entry.substr(0, entry.find('='));
      return std::any_of(extra_env.begin(), extra_env.end(),
                         [&](const std::string& e) { return std::string_view(e).substr(0, e.find('=')) == name; });
    };
    for (char** e = environ; *e; ++e) {
      if (!overridden(*e)) env.emplace_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("NO_AT_BRIDGE=1");
    for (auto& e : extra_env) env.push_back(std::move(e));
    return env;
  }
  void launch() {
    port_ = free_port();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(120, 0);
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string port_arg = "--port=" + std::to_string(port_);
    std::string host_arg = "--host=127.0.0.1";
    char* argv[] = {const_cast<char*>("WebKitWebDriver"), port_arg.data(), host_arg.data(), nullptr};
    if (posix_spawnp(&pid_, "WebKitWebDriver", nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  // The program it started ends with it.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool try_start_session(const fs::path& program) {
    // A driver that could not take its own port ends at once: the next attempt need not wait.
    auto gone = [&] {
      if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
      pid_ = -1;
      return true;
    };
    if (pid_ <= 0 || !eventually([&] { return gone() || static_cast<bool>(client_->Get("/status")); }) || pid_ <= 0) {
      return false;
    }
    std::string binary = program.string();
    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
    // A start takes seconds, a minute on a loaded two-core machine under the sanitizers.
    client_->set_read_timeout(90, 0);
    json answer = post("/session", caps);
    client_->set_read_timeout(120, 0);
    // No answer (or an error without a value) is a session that did not start.
    session_ = answer["value"].is_object() ? answer["value"].value("sessionId", "") : "";
    return !session_.empty();
  }

  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

// Every run points the program's service, site, update check and Google
// sign-in page at the stand-in at `base`, so no test contacts a public address,
// and answers its file choosers from a file in `home`.
inline fs::path dialog_answers_in(const fs::path& home) { return home / "dialog-answers.json"; }
inline std::vector<std::string> standin_bases(const std::string& base, const fs::path& home) {
  return {"FENNICK_API_BASE=" + base, "FENNICK_SITE_BASE=" + base + std::string(fennick::standin::kSitePrefix),
          "FENNICK_UPDATER_ENDPOINT=" + base + "/desktop/latest.json",
          "FENNICK_GOOGLE_AUTHORIZE_ENDPOINT=" + base + std::string(fennick::standin::kGoogleAuthorizePath),
          "FENNICK_AUTOMATION_DIALOG_ANSWERS=" + dialog_answers_in(home).string()};
}

// Waits until the home is gone: the program ends on its driver's end, a moment
// later, and may still be writing its caches into it while it goes.
inline void remove_home(const fs::path& home) {
  std::error_code error;
  start_flow_clock();
  eventually([&] { return fs::remove_all(home, error) != static_cast<std::uintmax_t>(-1) && !fs::exists(home); });
}

// What a flow has: the program's home, a stand-in of the service, and the
// program's folders and file choosers.
class Flow : public ::testing::Test {
 protected:
  explicit Flow(fs::path home_folder) : home(std::move(home_folder)) {}
  const fs::path home;
  fennick::standin::Server service;

  fs::path data() const { return home / "data" / "com.fennickapp.desktop"; }
  // Whether the last program on this data folder has ended, helpers and all:
  // it holds the folder's instance lock for its whole life, and a copy started
  // before it lets go ends at once as a second instance.
  bool data_folder_released() const {
    return eventually([&] { return fennick::runtime::InstanceLock::take(data()).has_value(); });
  }
  std::string site() const { return service.base_url() + std::string(fennick::standin::kSitePrefix); }
  std::vector<std::string> bases() const { return standin_bases(service.base_url(), home); }
  // The program's next file or folder choosers answer these, in order (a path,
  // a list of paths, or null for a cancelled dialog).
  void answer_dialogs(const json& answers) const { std::ofstream(dialog_answers()) << answers.dump(); }
  fs::path dialog_answers() const { return dialog_answers_in(home); }
};

// A flow that starts programs of its own, in a home of its own.
class Program : public Flow {
 protected:
  Program() : Flow(fs::temp_directory_path() / ("fennick-e2e-" + std::to_string(::getpid()))) {}
  void SetUp() override {
    start_flow_clock();
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
    fennick::standin::install_service(service);
    service.start();
  }
  void TearDown() override { remove_home(home); }
};

// A loopback port outside the range the system hands out to outgoing
// connections: the suite's stand-in is started on it anew for every flow, and
// between two flows no other process may take it.
inline int lasting_port() {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> port(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int candidate = port(pick);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(candidate));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return candidate;
  }
  return 0;
}

// The system's browser for http links, as the program finds it through its own
// XDG folders: it fetches the page and follows its redirects as a browser
// would, and keeps the last page it was shown in `page`. Plain http only, so a
// link sent anywhere but the stand-in fails instead of leaving the machine.
inline fs::path browser_page_in(const fs::path& home) { return home / "browser-page.html"; }
inline void install_browser(const fs::path& home, const fs::path& page) {
  fs::create_directories(home / "data" / "applications");
  fs::create_directories(home / "config");
  write_file(home / "data" / "applications" / "flow-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Flow browser\nNoDisplay=true\n"
             "Exec=curl -sS -L --proto =http --proto-redir =http -o " + page.string() + " %u\n"
             "MimeType=x-scheme-handler/http;\n");
  write_file(home / "config" / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=flow-browser.desktop\n");
}

// Flows that need no fresh program share one: starting the program under the
// sanitizers costs more than most flows themselves. Each flow gets a stand-in
// of its own (a fresh demo world, a fresh request log) on the port the program
// was pointed at, and leaves the program as a fresh one starts: signed out, the
// page loaded anew with nothing in its storage, the window at its first size.
// A program that cannot be brought back is replaced for the next flow.
class SharedProgram : public Flow {
 public:
  static void SetUpTestSuite() {
    suite() = std::make_unique<Suite>();
    suite()->launch();
  }
  static void TearDownTestSuite() {
    suite()->driver.reset();
    remove_home(suite()->home);
    suite().reset();
  }

 protected:
  SharedProgram() : Flow(suite()->home) {}
  Driver& driver = *suite()->driver;

  void SetUp() override {
    start_flow_clock();
    fennick::standin::install_service(service);
    ASSERT_NE(suite()->port, 0) << "no loopback port was free";
    ASSERT_NO_THROW(service.start(suite()->port));
    if (!suite()->started) {
      ASSERT_TRUE(suite()->started = driver.start_session()) << "WebKitWebDriver could not start the program";
    }
    ASSERT_TRUE(driver.shows("h1", "Welcome back")) << driver.text_of("#root");
  }
  void TearDown() override {
    start_flow_clock(kCleanUpLimit);
    if (!back_to_start()) suite()->launch();
    clear_flow_files();
  }

  // The page the flow browser was last shown.
  fs::path browser_page() const { return browser_page_in(home); }

 private:
  struct Suite {
    fs::path home = fs::temp_directory_path() / ("fennick-e2e-shared-" + std::to_string(::getpid()));
    int port = lasting_port();
    std::unique_ptr<Driver> driver;
    bool started = false;

    // A new driver, whose program starts with the next flow. Every setting a
    // flow may need is given here, as a running program cannot take more.
    void launch() {
      driver.reset();
      for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
      install_browser(home, browser_page_in(home));
      driver = std::make_unique<Driver>(home, standin_bases("http://127.0.0.1:" + std::to_string(port), home));
      started = false;
    }
  };
  static std::unique_ptr<Suite>& suite() {
    static std::unique_ptr<Suite> shared;
    return shared;
  }

  // Signs out at this flow's stand-in (the program forgets the session and
  // hides the site's view), then loads the page anew on a clean storage.
  bool back_to_start() {
    if (!suite()->started) return false;
    if (driver.invoke("sign_out", json::object()) != json{{"ok", true}, {"value", nullptr}}) return false;
    driver.post("/window/rect", {{"width", 1280}, {"height", 840}});
    driver.script("localStorage.clear(); sessionStorage.clear(); done(true);");
    driver.post("/url", {{"url", "app://localhost/index.html"}});
    return driver.shows("h1", "Welcome back");
  }
  // What the flow put beside the program's own folders.
  void clear_flow_files() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home, error)) {
      const auto name = entry.path().filename();
      if (name != "data" && name != "cache" && name != "config") fs::remove_all(entry.path(), error);
    }
  }
};

}  // namespace fennick::e2e
