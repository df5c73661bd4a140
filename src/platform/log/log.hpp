// Log lines on standard output: our own line format, colour and target filter.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace spdlog::sinks {
class sink;
}

namespace fennick::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

using Fields = std::vector<std::pair<std::string, std::string>>;

// Comma-separated directives: a bare level, or "target=level". The most
// specific matching target wins; a target matches itself and its "::" children.
class Filter {
 public:
  // Invalid directives are skipped and named in `invalid`; with none valid the
  // default directive applies.
  static Filter parse(std::string_view directives, std::string_view default_directive,
                      std::vector<std::string>* invalid = nullptr);

  bool enabled(Level level, std::string_view target) const;
  Level max_level() const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

std::optional<Level> parse_level(std::string_view text);

// "2026-01-31T09:15:02.123456Z  INFO fennick_desktop_lib: message a=1"
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, const Fields& fields,
                        bool color);

struct Options {
  std::optional<std::string> filter_directives;  // the log-filter variable's value
  bool color = true;
  std::shared_ptr<spdlog::sinks::sink> sink;  // default: standard output
};

// Colour codes only for a person at a terminal: in a file or a pipe they are noise.
// An empty NO_COLOR does not count as set.
bool colour_wanted(const char* no_color, bool terminal);

// Reads FENNICK_LOG and NO_COLOR, and whether standard output is a terminal.
// Notes on invalid directives go to standard error.
Options options_from_env();

// Installs the process-wide destination. Returns false, and changes nothing,
// when one is already installed.
bool install(Options options);
// Only for tests: forget the installed destination.
void reset_for_tests();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message,
           const Fields& fields = {});

// The program's own targets.
inline constexpr std::string_view kLib = "fennick_desktop_lib";
inline constexpr std::string_view kApi = "fennick_desktop_lib::api";
inline constexpr std::string_view kCommands = "fennick_desktop_lib::commands";
inline constexpr std::string_view kUpload = "fennick_desktop_lib::upload";
inline constexpr std::string_view kIngest = "fennick_desktop_lib::ingest";
inline constexpr std::string_view kOauth = "fennick_desktop_lib::oauth";
inline constexpr std::string_view kCatalog = "fennick_desktop_lib::catalog";
inline constexpr std::string_view kHost = "fennick_desktop_lib::host";

}  // namespace fennick::log

// The message is formatted only when the event passes the filter.
#define FNK_LOG(level, target, ...)                                              \
  do {                                                                           \
    if (::fennick::log::enabled(level, target))                                  \
      ::fennick::log::write(level, target, ::fmt::format(__VA_ARGS__));          \
  } while (0)
#define FNK_ERROR(target, ...) FNK_LOG(::fennick::log::Level::Error, target, __VA_ARGS__)
#define FNK_WARN(target, ...) FNK_LOG(::fennick::log::Level::Warn, target, __VA_ARGS__)
#define FNK_INFO(target, ...) FNK_LOG(::fennick::log::Level::Info, target, __VA_ARGS__)
#define FNK_DEBUG(target, ...) FNK_LOG(::fennick::log::Level::Debug, target, __VA_ARGS__)
