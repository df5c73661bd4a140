// The Google client id override and the start-up line.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "lib/startup.hpp"
#include "oauth/google_client_id.hpp"
#include "platform/log/log.hpp"

namespace fennick {
namespace {

TEST(StartupTest, ClientIdOverrideIsTrimmedAndBlankFallsBack) {
  // Cleared first, so that a value inherited from the shell cannot pass for the built-in id the
  // later steps compare with.
  unsetenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID");
  auto builtin = oauth::google_desktop_client_id();
  ASSERT_TRUE(builtin.has_value());
  // Three spaces trim to nothing, and a blank override counts as unset.
  setenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID", "   ", 1);
  EXPECT_EQ(oauth::google_desktop_client_id(), builtin);
  setenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID", " \tabc.apps \n", 1);
  EXPECT_EQ(oauth::google_desktop_client_id(), "abc.apps");
  // A lone 0xFF byte is not valid UTF-8, so the override gives way to the built-in id.
  setenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID", "\xFF", 1);
  EXPECT_EQ(oauth::google_desktop_client_id(), builtin);
  unsetenv("FENNICK_GOOGLE_DESKTOP_CLIENT_ID");
}

TEST(StartupTest, StartupLineOnlyWhenInfoPasses) {
  for (auto [directives, expected] : {std::pair{"", false}, std::pair{"info", true}}) {
    std::ostringstream out;
    log::install({std::string(directives), false, std::make_shared<spdlog::sinks::ostream_sink_mt>(out)});
    lib::write_startup_line();
    // The sink refers to this round's `out`, and a second install would be refused while the first
    // stands, so the reset ends each round.
    log::reset_for_tests();
    bool written = out.str().find(" INFO fennick_desktop_lib: fennick-desktop 0.3.1 starting "
                                  "(google_desktop configured: true)") != std::string::npos;
    EXPECT_EQ(written, expected) << directives << ": " << out.str();
  }
}

}  // namespace
}  // namespace fennick
