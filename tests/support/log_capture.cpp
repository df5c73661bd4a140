/*
 * Points the program's logger at a string stream at trace level; installed_ records whether this
 * object still has a logger to take down, so finish() followed by the destructor resets it once.
 */
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "platform/log/log.hpp"

namespace fennick::testkit {

LogCapture::LogCapture() {
  log::reset_for_tests();
  log::Options options;
  options.filter_directives = "trace";
  options.color = false;
  options.sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
  installed_ = log::install(options);
  EXPECT_TRUE(installed_) << "the log capture could not install its logger";
}

LogCapture::~LogCapture() {
  if (installed_) log::reset_for_tests();
}

std::string LogCapture::finish() {
  // The logger goes before the stream is read.
  if (installed_) log::reset_for_tests();
  installed_ = false;
  return lines_.str();
}

}  // namespace fennick::testkit
