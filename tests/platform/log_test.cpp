// The log line, its colours and the directive filter.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/log/log.hpp"

namespace fennick::log {
namespace {

using namespace std::chrono;

TEST(LogTest, GoldenLine) {
  auto when = sys_days{2026y / January / 31} + 9h + 15min + 2s + 123456us;
  // The level is right-aligned in five columns: INFO has two spaces before it, ERROR below has
  // one.
  EXPECT_EQ(format_line(when, Level::Info, "fennick_desktop_lib", "starting", {}, false),
            "2026-01-31T09:15:02.123456Z  INFO fennick_desktop_lib: starting");
  // Fields follow the message as key=value, each after a space.
  EXPECT_EQ(format_line(when, Level::Error, "fennick_desktop_lib::api", "x", {{"a", "1"}}, false),
            "2026-01-31T09:15:02.123456Z ERROR fennick_desktop_lib::api: x a=1");
  // Only the presence of an escape is checked, not which colour it sets. The search for " WARN"
  // also shows that no escape falls between the padding and the level's name.
  std::string colored = format_line(when, Level::Warn, "t", "m", {}, true);
  EXPECT_NE(colored.find("\x1b["), std::string::npos);
  EXPECT_NE(colored.find(" WARN"), std::string::npos);
}

TEST(LogTest, FilterTable) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool passes;
  };
  // Bad parts are dropped and the rest apply: "bogus,warn" acts as "warn", while "bogus" alone
  // leaves nothing and falls back to "error". A target covers itself and whole `::` segments below
  // it, so `api` covers `api::x` but `ap` does not cover `api`. The directive naming the target
  // beats a bare level, even to switch it off. With only a targeted directive, other targets pass
  // nothing, not even errors.
  Case cases[] = {
      {"", Level::Error, "fennick_desktop_lib", true},
      {"", Level::Warn, "fennick_desktop_lib", false},
      {"bogus,warn", Level::Warn, "fennick_desktop_lib::api", true},
      {"bogus,warn", Level::Info, "fennick_desktop_lib::api", false},
      {"bogus", Level::Warn, "x", false},
      {"INFO", Level::Info, "fennick_desktop_lib", true},
      {"fennick_desktop_lib::api=debug", Level::Debug, "fennick_desktop_lib::api", true},
      {"fennick_desktop_lib::api=debug", Level::Error, "fennick_desktop_lib::upload", false},
      {"warn,fennick_desktop_lib::api=debug", Level::Info, "fennick_desktop_lib::upload", false},
      {"warn,fennick_desktop_lib::api=debug", Level::Debug, "fennick_desktop_lib::api::x", true},
      {"fennick_desktop_lib::ap=debug", Level::Debug, "fennick_desktop_lib::api", false},
      {"error,fennick_desktop_lib=off", Level::Error, "fennick_desktop_lib::api", false},
      {",,info,", Level::Info, "x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filter::parse(c.directives, "error").enabled(c.level, c.target), c.passes)
        << c.directives << " / " << c.target;
  }
  // Rejected parts come back in their order: an unknown word, a level without its target, and a
  // target with an unknown level. The valid "warn" between them is not reported.
  std::vector<std::string> invalid;
  Filter::parse("bogus,warn,=info,x=loud", "error", &invalid);
  EXPECT_EQ(invalid, (std::vector<std::string>{"bogus", "=info", "x=loud"}));
}

class LogInstallTest : public ::testing::Test {
 protected:
  // The installed log is shared by the whole process, so without this the next test's install
  // would be refused.
  void TearDown() override { reset_for_tests(); }
  // Logs one line at each of three levels over two targets and returns what the filter let
  // through. The sink keeps a reference to the local `out`, so nothing may be logged between this
  // call's return and the next reset.
  std::string run(std::optional<std::string> directives, bool color) {
    std::ostringstream out;
    install(Options{directives, color, std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
    FNK_ERROR(kLib, "failed {}", 1);
    FNK_WARN(kApi, "careful");
    FNK_INFO(kLib, "hello");
    return out.str();
  }
};

TEST_F(LogInstallTest, UnsetPassesOnlyErrors) {
  std::string out = run(std::nullopt, false);
  EXPECT_NE(out.find("ERROR fennick_desktop_lib: failed 1\n"), std::string::npos);
  EXPECT_EQ(out.find("careful"), std::string::npos);
  EXPECT_EQ(out.find("hello"), std::string::npos);
}

TEST_F(LogInstallTest, BadDirectiveIsNotedAndOthersApply) {
  // The note about a bad directive goes to stderr, not to the sink, so the capture has to begin
  // before `run` installs the log.
  testing::internal::CaptureStderr();
  std::string out = run("bogus,warn", false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bogus"), std::string::npos);
  EXPECT_NE(out.find(" WARN fennick_desktop_lib::api: careful"), std::string::npos);
  EXPECT_EQ(out.find("hello"), std::string::npos);
}

TEST_F(LogInstallTest, ColourFollowsOption) {
  EXPECT_NE(run("info", true).find("\x1b["), std::string::npos);
  // Without this reset the second install would be refused and its stream stay empty, and the
  // check for no escape would pass without testing anything.
  reset_for_tests();
  EXPECT_EQ(run("info", false).find("\x1b["), std::string::npos);
}

TEST_F(LogInstallTest, SecondInstallLeavesTheFirst) {
  std::ostringstream first, second;
  EXPECT_TRUE(install(Options{"info", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(first)}));
  // The refused install must change neither sink nor filter: had its "error" level taken over, the
  // info line below would be lost.
  EXPECT_FALSE(install(Options{"error", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(second)}));
  FNK_INFO(kLib, "kept");
  EXPECT_NE(first.str().find("kept"), std::string::npos);
  EXPECT_TRUE(second.str().empty());
}

TEST(LogEnvTest, ColourOnlyOnATerminalWithoutNoColor) {
  struct Case {
    const char* no_color;
    bool terminal;
    bool colour;
  };
  // An empty NO_COLOR counts as unset, any of the other values here turns colour off, and without
  // a terminal there is no colour whatever the variable says.
  for (const Case& c : {Case{nullptr, true, true}, Case{"", true, true}, Case{"1", true, false},
                        Case{nullptr, false, false}, Case{"", false, false}, Case{"1", false, false}}) {
    EXPECT_EQ(colour_wanted(c.no_color, c.terminal), c.colour) << (c.no_color ? c.no_color : "unset") << c.terminal;
  }
}

TEST(LogEnvTest, NoColourIntoAFileOrPipe) {
  if (::isatty(STDOUT_FILENO)) GTEST_SKIP() << "run at a terminal";
  // Removed so that a false result can only come from stdout not being a terminal.
  unsetenv("NO_COLOR");
  EXPECT_FALSE(options_from_env().color);
}

}  // namespace
}  // namespace fennick::log
